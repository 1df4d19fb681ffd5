// Reads the device layer's trace as readable lines, naming handles by role:
// the caller's DCs by the names the test gives them, bitmaps the trace
// created as B1, B2, ..., memory DCs as D1, D2, ..., anything else H1, H2, ...
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kodevice.h"

namespace kotest {

class TraceReader {
public:
    void Name(const void *handle, const std::string &name) { names_[Key(handle)] = name; }

    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        const int count = KoDeviceTraceLength();
        for (int i = 0; i < count; ++i) {
            KoTraceEntry entry{};
            KoDeviceTraceEntry(i, &entry);
            const std::string name = entry.name;
            std::string line = name + "(";
            for (int a = 0; a < entry.argCount; ++a) {
                if (a) line += ",";
                const bool ropArgument = (name == "BitBlt" || name == "StretchBlt") && a == entry.argCount - 1;
                line += ropArgument ? Hex(entry.args[a]) : Value(entry.args[a]);
            }
            line += ")";
            if (name == "CreateDIBSection" && entry.result) names_[entry.result] = "B" + std::to_string(++bitmaps_);
            if (name == "CreateCompatibleDC" && entry.result) names_[entry.result] = "D" + std::to_string(++dcs_);
            line += "=" + Value(entry.result);
            lines.push_back(line);
        }
        return lines;
    }

    // Only the names of the calls, in order.
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        const int count = KoDeviceTraceLength();
        for (int i = 0; i < count; ++i) {
            KoTraceEntry entry{};
            KoDeviceTraceEntry(i, &entry);
            names.push_back(entry.name);
        }
        return names;
    }

private:
    static int64_t Key(const void *handle) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(handle)); }
    static std::string Hex(int64_t value) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value & 0xFFFFFFFF));
        return text;
    }
    std::string Value(int64_t value) {
        auto found = names_.find(value);
        if (found != names_.end()) return found->second;
        // Handles are 32-bit values with a tag nibble of 4 and a nonzero slot
        // in their low half, which no coordinate of these tests has.
        if ((value & ~int64_t{0x0FFFFFFF}) == 0x40000000 && (value & 0xFFFF) != 0) {
            names_[value] = "H" + std::to_string(++others_);
            return names_[value];
        }
        return std::to_string(value);
    }

    std::map<int64_t, std::string> names_;
    int bitmaps_ = 0, dcs_ = 0, others_ = 0;
};

// The operations of the standard passes for the destination DC named "dest"
// at (12, 7), 20 x 15, and the source DC named "src" at (5, 3), 20 x 15.
inline std::vector<std::string> StandardFilterTrace() {
    return {
        "CreateDIBSection(src,20,15,32,0,0,0)=B1",
        "CreateCompatibleDC(0)=D1",
        "SelectObject(D1,B1)=H1",
        "SetStretchBltMode(D1,4)=1",
        "StretchBlt(D1,0,0,20,15,src,5,3,20,15,0xCC0020)=1",
        "SelectObject(D1,H1)=B1",
        "DeleteDC(D1)=1",
        "CreateCompatibleDC(0)=D2",
        "SelectObject(D2,B1)=H1",
        "BitBlt(dest,12,7,20,15,D2,0,0,0xCC0020)=1",
        "DeleteDC(D2)=1",
        "DeleteObject(B1)=1",
    };
}

// `written` is B2 when the layer is written back, B1 for the background.
inline std::vector<std::string> StandardCompositeTrace(const std::string &written) {
    return {
        "CreateDIBSection(dest,20,15,32,0,0,0)=B1",
        "CreateDIBSection(src,20,15,32,0,0,0)=B2",
        "CreateCompatibleDC(0)=D1",
        "SelectObject(D1,B2)=H1",
        "SetStretchBltMode(D1,4)=1",
        "StretchBlt(D1,0,0,20,15,src,5,3,20,15,0xCC0020)=1",
        "SelectObject(D1,B1)=B2",
        "StretchBlt(D1,0,0,20,15,dest,12,7,20,15,0xCC0020)=1",
        "SelectObject(D1,H1)=B1",
        "DeleteDC(D1)=1",
        "CreateCompatibleDC(0)=D2",
        "SelectObject(D2," + written + ")=H1",
        "BitBlt(dest,12,7,20,15,D2,0,0,0xCC0020)=1",
        "DeleteDC(D2)=1",
        "DeleteObject(B2)=1",
        "DeleteObject(B1)=1",
    };
}

}  // namespace kotest
