// Loads a type library with LoadTypeLibEx and prints what a VB6 project would
// see in it, one line per type, for check_typelib.py to hold against ko.h and
// the export table:
//
//   library NAME MAJOR.MINOR SYSKIND
//   struct NAME FIELD:TYPE ...
//   function NAME DLL ENTRY CALLCONV RESULT PARAM:TYPE:FLAGS ...
//   help NAME TEXT
//
// Types print as I4, R8, LPSTR, PTR(...) and the names of user types.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

namespace {

// A null BSTR gives an empty string. Copying stops at the first zero character, not at the BSTR's
// stored length, and characters of 128 and above turn into '?', so the output holds ASCII only.
std::string Narrow(const BSTR text) {
    std::string out;
    if (text)
        for (const OLECHAR *c = text; *c; ++c) out += static_cast<char>(*c < 128 ? *c : '?');
    return out;
}

// Follows pointers by calling itself on lptdesc, so a pointer to a pointer to a long prints as
// PTR(PTR(I4)). The info passed in must be the one the TYPEDESC came from, because a user type is
// stored only as a handle that this ITypeInfo can resolve.
std::string TypeName(ITypeInfo *info, const TYPEDESC &type) {
    switch (type.vt) {
    case VT_I4: return "I4";
    case VT_UI4: return "UI4";
    case VT_INT: return "INT";
    case VT_R8: return "R8";
    case VT_LPSTR: return "LPSTR";
    case VT_BSTR: return "BSTR";
    case VT_VOID: return "VOID";
    case VT_HRESULT: return "HRESULT";
    case VT_PTR: return "PTR(" + TypeName(info, *type.lptdesc) + ")";
    case VT_USERDEFINED: {
        ITypeInfo *referenced = nullptr;
        if (FAILED(info->GetRefTypeInfo(type.hreftype, &referenced))) return "USERDEFINED(?)";
        BSTR name = nullptr;
        // MEMBERID_NIL asks for the name of the type itself, not of one of its members.
        referenced->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        std::string text = Narrow(name);
        SysFreeString(name);
        referenced->Release();
        return text;
    }
    // Other variant types print by number, so a VT_BOOL, which is 11, comes out as VT11.
    default: return "VT" + std::to_string(type.vt);
    }
}

// Yields "in", "out", "in+out" or "none". Other parameter flags, such as optional, don't show in
// the output.
std::string Flags(USHORT flags) {
    std::string text;
    if (flags & PARAMFLAG_FIN) text += "in";
    if (flags & PARAMFLAG_FOUT) text += text.empty() ? "out" : "+out";
    return text.empty() ? "none" : text;
}

const char *CallingConvention(CALLCONV convention) {
    switch (convention) {
    case CC_STDCALL: return "stdcall";
    case CC_CDECL: return "cdecl";
    case CC_PASCAL: return "pascal";
    default: return "other";
    }
}

void PrintStruct(ITypeInfo *info, const TYPEATTR *attributes, const std::string &name) {
    std::printf("struct %s", name.c_str());
    for (UINT i = 0; i < attributes->cVars; ++i) {
        VARDESC *field = nullptr;
        if (FAILED(info->GetVarDesc(i, &field))) continue;
        BSTR fieldName = nullptr;
        info->GetDocumentation(field->memid, &fieldName, nullptr, nullptr, nullptr);
        std::printf(" %s:%s", Narrow(fieldName).c_str(), TypeName(info, field->elemdescVar.tdesc).c_str());
        SysFreeString(fieldName);
        // The descriptor goes back to info only after TypeName has read elemdescVar, which lives
        // inside it.
        info->ReleaseVarDesc(field);
    }
    std::printf("\n");
}

void PrintFunctions(ITypeInfo *info, const TYPEATTR *attributes) {
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
        FUNCDESC *function = nullptr;
        if (FAILED(info->GetFuncDesc(i, &function))) {
            std::printf("function ? cannot read function %u\n", i);
            continue;
        }
        // Slot 0 takes the function's name and the parameter names follow, so 64 slots cover 63
        // parameters. Starting from null lets names[0] print as empty if GetNames fills nothing.
        BSTR names[64] = {};
        UINT count = 0;
        info->GetNames(function->memid, names, 64, &count);
        BSTR dll = nullptr, entry = nullptr;
        WORD ordinal = 0;
        const HRESULT found = info->GetDllEntry(function->memid, INVOKE_FUNC, &dll, &entry, &ordinal);
        std::string entryText = "?";
        // An export is bound either by name or by ordinal. A null entry with a successful call
        // means ordinal, so ordinal 12 prints as #12; a failed lookup prints "?" for both DLL and
        // entry.
        if (SUCCEEDED(found)) entryText = entry ? Narrow(entry) : std::string("#").append(std::to_string(ordinal));
        std::printf("function %s %s %s %s %s", Narrow(names[0]).c_str(), FAILED(found) ? "?" : Narrow(dll).c_str(),
                    entryText.c_str(), CallingConvention(function->callconv),
                    TypeName(info, function->elemdescFunc.tdesc).c_str());
        for (SHORT p = 0; p < function->cParams; ++p) {
            const ELEMDESC &param = function->lprgelemdescParam[p];
            // count includes the function's own name. With count 3, parameters 0 and 1 are found
            // in names[1] and names[2], while for parameter 2 the test 3 < 3 fails and "?" is
            // printed.
            const std::string paramName = p + 1 < static_cast<SHORT>(count) ? Narrow(names[p + 1]) : "?";
            std::printf(" %s:%s:%s", paramName.c_str(), TypeName(info, param.tdesc).c_str(),
                        Flags(param.paramdesc.wParamFlags).c_str());
        }
        std::printf("\n");
        BSTR help = nullptr;
        info->GetDocumentation(function->memid, nullptr, &help, nullptr, nullptr);
        std::printf("help %s %s\n", Narrow(names[0]).c_str(), Narrow(help).c_str());
        SysFreeString(help);
        // GetNames hands over only the first count strings, and the caller has to free them.
        for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
        SysFreeString(dll);
        SysFreeString(entry);
        info->ReleaseFuncDesc(function);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: typelib_dump FILE.tlb\n");
        return 2;
    }
    std::wstring path;
    for (const char *c = argv[1]; *c; ++c) path += static_cast<wchar_t>(*c);
    ITypeLib *library = nullptr;
    // REGKIND_NONE loads the library without registering it, so a run leaves the registry as it
    // was.
    const HRESULT loaded = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (FAILED(loaded)) {
        std::printf("cannot load %s: 0x%08lx\n", argv[1], static_cast<unsigned long>(loaded));
        return 1;
    }
    TLIBATTR *libraryAttributes = nullptr;
    BSTR libraryName = nullptr;
    library->GetDocumentation(MEMBERID_NIL, &libraryName, nullptr, nullptr, nullptr);
    library->GetLibAttr(&libraryAttributes);
    std::printf("library %s %u.%u %s\n", Narrow(libraryName).c_str(), libraryAttributes->wMajorVerNum,
                libraryAttributes->wMinorVerNum,
                libraryAttributes->syskind == SYS_WIN32 ? "win32" : libraryAttributes->syskind == SYS_WIN64 ? "win64" : "other");
    // The attribute block belongs to the library and is given back through it, which has to happen
    // before library->Release below.
    library->ReleaseTLibAttr(libraryAttributes);
    SysFreeString(libraryName);
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        ITypeInfo *info = nullptr;
        if (FAILED(library->GetTypeInfo(i, &info))) continue;
        TYPEATTR *attributes = nullptr;
        BSTR name = nullptr;
        info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        if (SUCCEEDED(info->GetTypeAttr(&attributes))) {
            if (attributes->typekind == TKIND_RECORD) PrintStruct(info, attributes, Narrow(name));
            else if (attributes->typekind == TKIND_MODULE) {
                // The count says how many functions PrintFunctions goes through next, including
                // any it can't read.
                std::printf("module %s %u\n", Narrow(name).c_str(), attributes->cFuncs);
                PrintFunctions(info, attributes);
            } else {
                // Type kinds other than records and modules print their TYPEKIND number, so an
                // enum shows as 0.
                std::printf("other %s %d\n", Narrow(name).c_str(), attributes->typekind);
            }
            info->ReleaseTypeAttr(attributes);
        }
        SysFreeString(name);
        info->Release();
    }
    library->Release();
    return 0;
}
