// The converter binding: the companion library that turns a committed
// interchange pair into a native MapInfo table, bound once at load, and the
// conversion step run when an export is committed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace pointwright::conversion {

#if defined(_WIN32) && !defined(_WIN64)
#define POINTWRIGHT_CONVERTER_CALL __stdcall
#else
#define POINTWRIGHT_CONVERTER_CALL
#endif

// Argument 1 is the existing .mif (its .mid beside it), argument 2 the table
// to write, whatever the entry's name suggests.
using TabToMifProc = void(POINTWRIGHT_CONVERTER_CALL *)(const char *MifPath, const char *TabPath);
// The optional entry Tab_To_MifW, on Windows: the same with UTF-16 paths,
// for the exports of ExportToMapInfoOpenExW. Elsewhere file names are
// bytes, and Tab_To_Mif opens UTF-8 names as they stand.
using TabToMifWProc = void(POINTWRIGHT_CONVERTER_CALL *)(const wchar_t *MifPath,
                                                         const wchar_t *TabPath);
// The optional entry TabToMifLastError: why the calling thread's most
// recent conversion made no table (0 and empty text after one that made
// it), copied NUL-terminated into Buffer.
using TabToMifLastErrorProc = std::int32_t(POINTWRIGHT_CONVERTER_CALL *)(char *Buffer,
                                                                         std::int32_t BufferSize);

struct ConverterBinding {
    std::string ConverterLibName;
    void *ConverterHandle = nullptr;
    TabToMifProc ConvertProc = nullptr;
    TabToMifLastErrorProc LastErrorProc = nullptr;  // null for a converter without it
    TabToMifWProc ConvertWProc = nullptr;           // null for a converter without it
    bool ConverterLoaded = false;
};

// Loads the converter and resolves Tab_To_Mif, TabToMifLastError and (on
// Windows) Tab_To_MifW; never
// fails, the outcome is kept in the binding and reported when a commit
// needs the converter.
void LoadConverter(platform::Platform &os);
// exiting: the process is ending, and the converter may already be gone.
void UnloadConverter(bool exiting);

const ConverterBinding &Converter();

// Converts the closed pair MifName and MidName into the table beside it,
// then deletes the pair when RemoveInterchange is set. Raises 126 or 127
// without a converter and 2 when it produced no new table, with the
// converter's reason when it gives one; in each of these cases the pair is
// kept. Holds no lock: exports on several threads convert at once.
//
// UTF-8 names go to Tab_To_MifW as UTF-16 when the converter has it, else
// to Tab_To_Mif in the ANSI code page; a name with a character that has
// no form there raises 2 with a reason that says so, and the pair is kept.
void ConvertToNativeTable(const std::string &MifName, const std::string &MidName,
                          bool RemoveInterchange,
                          platform::NameCoding Names = platform::NameCoding::kAnsi);

}  // namespace pointwright::conversion
