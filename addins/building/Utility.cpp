/*
 * Small stateless helpers for the add-in's reporters: a language code lookup, conversion of UTF-8
 * to the library's wide strings, and the test for an active recording.
 */
#include "Utility.h"

#include <utility>

#include <tessaline/Facade.h>
#include <tessaline/String.h>

std::string Utility::GetLanguageCode(const std::string &languageName)
{
    static const std::pair<const char *, const char *> Codes[] = {
        {"English_USA", "en_us"},
        {"German", "de"},
        {"Spanish", "es"},
        {"French", "fr"},
        {"Italian", "it"},
        {"Dutch", "nl"},
        {"Chinese_Simplified", "zh_CN"},
        {"Chinese_Traditional", "zh_TW"},
        {"Japanese", "ja"},
        {"Korean", "ko"},
        {"Russian", "ru"},
        {"Czech", "cs"},
        {"Polish", "pl"},
        {"Hungarian", "hu"},
        {"Brazilian_Portuguese", "pt-br"},
    };
    for (const auto &[name, code] : Codes)
        if (languageName == name)
            return code;
    return "unknown";
}

Tessaline::String Utility::ToText(const std::string &utf8)
{
    // The journal is UTF-8; the library's strings are wide.
    std::wstring wide;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one, such as a stray 0x80.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // Only one byte is skipped, so decoding resumes at the next: a text cut off after E2 82
        // ends in two U+FFFD.
        if (length == 0 || i + length > utf8.size()) {
            wide.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        // For C3 A9 the mask is 0x1F, which leaves 3; the loop then makes (3 << 6) | 0x29 = 0xE9,
        // the letter é.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        wide.push_back(static_cast<wchar_t>(code));
        i += length;
    }
    return Tessaline::String(wide.c_str());
}


bool Utility::IsRecording()
{
    return Tessaline::Facade::isCapturing() && !Tessaline::Facade::isCapturePaused();
}
