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
        // Handles carry tag bits far above any coordinate.
        if (value > (int64_t{1} << 40)) {
            names_[value] = "H" + std::to_string(++others_);
            return names_[value];
        }
        return std::to_string(value);
    }

    std::map<int64_t, std::string> names_;
    int bitmaps_ = 0, dcs_ = 0, others_ = 0;
};

}  // namespace kotest
