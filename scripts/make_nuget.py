#!/usr/bin/env python3
"""Packs build/dist/KoEffects.VERSION.nupkg, the NuGet package a .NET
programmer installs (dotnet add package KoEffects, or from a local folder
feed):

    lib/net462/KoEffects.dll            Ko.cs and KoBitmap.cs, built by Mono's mcs
                                        against the .NET Framework 4.x profile: .NET
                                        Framework 4.6.2 and later load it, and so do
                                        .NET 6 and later (its API is in both)
    lib/net462/KoEffects.dll.config     Mono's map of ko.dll and gdi32.dll onto
                                        libko.so.1 and libkodevice.so.1
    runtimes/win-x86/native/ko.dll      the 32-bit product
    runtimes/win-x64/native/ko.dll
    runtimes/linux-x64/native/libko.so.1, libkodevice.so.1
    README.md

    make_nuget.py ROOT [--builds DIR] [--out DIR]

The package is a zip laid out as the Open Packaging Conventions ask (the
.nuspec, [Content_Types].xml, the relationships and core properties), its
entries in a fixed order with the commit's time, so two builds of one commit
give the same file.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_release  # noqa: E402  (the zip's stamps and version)

NUSPEC = """<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2012/06/nuspec.xsd">
  <metadata>
    <id>KoEffects</id>
    <version>{version}</version>
    <title>ko.dll raster effects</title>
    <authors>ko.dll developers</authors>
    <owners>ko.dll developers</owners>
    <license type="expression">MIT</license>
    <licenseUrl>https://licenses.nuget.org/MIT</licenseUrl>
    <requireLicenseAcceptance>false</requireLicenseAcceptance>
    <readme>README.md</readme>
    <description>Raster effects on GDI device contexts (brightness, hue, blur, emboss, keyed and alpha blits, rotation, zoom, blended text, grid lines, a spot light) through ko.dll's 43 exports, with KoBitmap, a picture in a memory DC. Windows x86 and x64 take ko.dll, Linux x64 (Mono) libko.so.1.</description>
    <summary>Raster effects on GDI device contexts, for .NET.</summary>
    <tags>gdi graphics effects image bitmap</tags>
    <frameworkAssemblies>
      <frameworkAssembly assemblyName="System.Drawing" targetFramework="net462" />
    </frameworkAssemblies>
  </metadata>
</package>
"""

CONTENT_TYPES = """<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />
  <Default Extension="psmdcp" ContentType="application/vnd.openxmlformats-package.core-properties+xml" />
  <Default Extension="nuspec" ContentType="application/octet" />
  <Default Extension="dll" ContentType="application/octet" />
  <Default Extension="config" ContentType="application/octet" />
  <Default Extension="1" ContentType="application/octet" />
  <Default Extension="md" ContentType="application/octet" />
</Types>
"""

RELATIONSHIPS = """<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/KoEffects.nuspec" Id="R1" />
  <Relationship Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="/package/services/metadata/core-properties/ko.psmdcp" Id="R2" />
</Relationships>
"""

CORE = """<?xml version="1.0" encoding="utf-8"?>
<coreProperties xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns="http://schemas.openxmlformats.org/package/2006/metadata/core-properties">
  <dc:creator>ko.dll developers</dc:creator>
  <dc:description>Raster effects on GDI device contexts, for .NET.</dc:description>
  <dc:identifier>KoEffects</dc:identifier>
  <version>{version}</version>
  <keywords>gdi graphics effects image bitmap</keywords>
  <lastModifiedBy>make_nuget.py</lastModifiedBy>
</coreProperties>
"""

README = """# KoEffects {version}

ko.dll's raster effects for .NET: `Ko` declares the 43 exports (`Ko.koEmboss`,
`Ko.koBrightness`, ...), and `KoBitmap` holds a picture in a memory DC whose
`Hdc` any export takes.

```csharp
using KoEffects;
using (var source = KoBitmap.FromFile("photo.png"))
using (var result = new KoBitmap(source.Width, source.Height))
{{
    Ko.koEmboss(result.Hdc, 0, 0, source.Width, source.Height,
                source.Hdc, 0, 0, source.Width, source.Height, 1.0, 0);
    result.Save("embossed.png", System.Drawing.Imaging.ImageFormat.Png);
}}
```

The native library comes with the package: `runtimes/win-x86` and `win-x64`
hold ko.dll for each process bitness (a project that targets AnyCPU on
.NET Framework copies the one of its platform; give it x86 or x64), and
`runtimes/linux-x64` libko.so.1 with its device layer, which Mono finds
through `KoEffects.dll.config` once both are beside the program. On .NET 6
and later, `KoBitmap` takes System.Drawing from the System.Drawing.Common
package (`dotnet add package System.Drawing.Common`); `Ko` needs nothing
else. Effects
return 1 on success and 0 when a device operation fails; parameters are
clamped, never rejected.
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--builds")
    parser.add_argument("--out")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    builds = args.builds or os.path.join(root, "build")
    out = args.out or os.path.join(builds, "dist")
    version = make_release.version(root)
    stamp = make_release.source_date_epoch(root)
    work = tempfile.mkdtemp(prefix="ko-nuget-")
    try:
        assembly = os.path.join(work, "KoEffects.dll")
        dotnet = os.path.join(root, "bindings", "dotnet")
        subprocess.run(["mcs", "-nologo", "-warnaserror+", "-target:library", "-r:System.Drawing.dll",
                        "-deterministic", "-out:" + assembly, os.path.join(dotnet, "Ko.cs"),
                        os.path.join(dotnet, "KoBitmap.cs")], check=True)
        native = os.path.join(builds, "native")
        entries = [
            ("KoEffects.nuspec", NUSPEC.format(version=version).encode()),
            ("[Content_Types].xml", CONTENT_TYPES.encode()),
            ("_rels/.rels", RELATIONSHIPS.encode()),
            ("package/services/metadata/core-properties/ko.psmdcp", CORE.format(version=version).encode()),
            ("README.md", README.format(version=version).encode()),
            ("lib/net462/KoEffects.dll", assembly),
            ("lib/net462/KoEffects.dll.config", os.path.join(dotnet, "KoEffects.dll.config")),
            ("runtimes/win-x86/native/ko.dll", os.path.join(builds, "win32", "ko.dll")),
            ("runtimes/win-x64/native/ko.dll", os.path.join(builds, "win64", "ko.dll")),
            ("runtimes/linux-x64/native/libko.so.1", os.path.realpath(os.path.join(native, "libko.so.1"))),
            ("runtimes/linux-x64/native/libkodevice.so.1", os.path.realpath(os.path.join(native, "libkodevice.so.1"))),
        ]
        os.makedirs(out, exist_ok=True)
        target = os.path.join(out, "KoEffects.%s.nupkg" % version)
        when = max(stamp, 315532800)
        date = time.gmtime(when)[:6]
        with zipfile.ZipFile(target + ".part", "w", zipfile.ZIP_DEFLATED) as package:
            for name, content in entries:
                if isinstance(content, str):
                    with open(content, "rb") as f:
                        content = f.read()
                    if name.endswith((".so.1",)):
                        # Stripped as the .deb strips them.
                        stripped = os.path.join(work, os.path.basename(name))
                        with open(stripped, "wb") as f:
                            f.write(content)
                        subprocess.run(["strip", "--strip-unneeded", stripped], check=True)
                        # Each finds the other beside it, not in this build's folder.
                        subprocess.run(["patchelf", "--set-rpath", "$ORIGIN", stripped], check=True)
                        with open(stripped, "rb") as f:
                            content = f.read()
                info = zipfile.ZipInfo(name, date_time=date)
                info.external_attr = 0o644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                package.writestr(info, content)
        os.replace(target + ".part", target)
        print(target)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
