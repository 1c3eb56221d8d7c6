// Ini texts from untrusted bytes: every read is safe, and the content renders to a text that
// reads back to the same content.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/zkIniFiles.h"
#include "rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumo::TMemoryStream Stream(std::string(reinterpret_cast<const char*>(data), size));
    lumo::TZkStreamIniFile Ini(&Stream);
    lumo::TStrings Sections, Keys, Lines;
    Ini.ReadSections(Sections);
    for (const std::string& Section : Sections) {
        Ini.ReadSection(Section, Keys);
        for (const std::string& Key : Keys) {
            (void)Ini.ReadFloat(Section, Key, 1.5);
            (void)Ini.ReadInteger(Section, Key, 7);
            (void)Ini.ReadBool(Section, Key, true);
            (void)lumo::IniReadFloat(Ini, Section, Key, 2.5L);
        }
        lumo::GetIniFileSection(&Ini, Section, &Lines);
    }
    const lumo::TStrings Rendered = Ini.GetStrings();
    Ini.UpdateFile();
    lumo::TZkStreamIniFile Again(&Stream);
    if (Again.GetStrings() != Rendered) std::abort();
    return 0;
}
