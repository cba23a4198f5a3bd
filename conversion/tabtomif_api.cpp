#include "conversion/tabtomif_api.h"

#include "common/module_state.h"
#include "common/utf16.h"
#include "interchange/io_error.h"

namespace pointwright::conversion {

namespace {
constinit platform::Platform *os = nullptr;
// Ready before the load hook runs, and never destroyed by the runtime.
POINTWRIGHT_MODULE_STATE ModuleState<ConverterBinding> kept;
constinit ConverterBinding &binding = kept.value;
}  // namespace

void LoadConverter(platform::Platform &platform) {
    os = &platform;
    binding = ConverterBinding{};
    binding.ConverterLibName = platform::kConverterFileName;
    int loadError;  // reported as 126 whatever the cause, when a commit needs it
    binding.ConverterHandle = os->LoadLibrary(binding.ConverterLibName.c_str(), &loadError);
    if (!binding.ConverterHandle) return;
    // A library without the entry stays loaded, as it was found.
    binding.ConvertProc =
        reinterpret_cast<TabToMifProc>(os->FindSymbol(binding.ConverterHandle, "Tab_To_Mif"));
    binding.ConverterLoaded = binding.ConvertProc != nullptr;
    if (binding.ConverterLoaded) {
        binding.LastErrorProc = reinterpret_cast<TabToMifLastErrorProc>(
            os->FindSymbol(binding.ConverterHandle, "TabToMifLastError"));
#ifdef _WIN32
        // Only Windows has a wchar_t of UTF-16 units; elsewhere a wide
        // entry would take other units than the ones it is named for.
        binding.ConvertWProc =
            reinterpret_cast<TabToMifWProc>(os->FindSymbol(binding.ConverterHandle, "Tab_To_MifW"));
#endif
    }
}

void UnloadConverter(bool exiting) {
    if (binding.ConverterHandle && !exiting) os->FreeLibrary(binding.ConverterHandle);
    binding = ConverterBinding{};
}

const ConverterBinding &Converter() { return binding; }

namespace {

// The converter's reason for the table it did not make, empty when it
// gives none.
std::string NoTableReason() {
    if (!binding.LastErrorProc) return {};
    char reason[kMaxIoErrorMessage] = "";
    binding.LastErrorProc(reason, static_cast<std::int32_t>(sizeof reason));
    reason[sizeof reason - 1] = '\0';
    return reason;
}

// Calls the converter with UTF-8 names: UTF-16 to Tab_To_MifW, else the
// names in the ANSI code page to Tab_To_Mif.
void ConvertUtf8Names(const std::string &MifName, const std::string &tabPath) {
    // Bound on Windows only, where a wchar_t is a UTF-16 unit.
    if (binding.ConvertWProc) {
        if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
            const std::u16string mif = unicode::Utf8ToUtf16(MifName);
            const std::u16string tab = unicode::Utf8ToUtf16(tabPath);
            binding.ConvertWProc(reinterpret_cast<const wchar_t *>(mif.c_str()),
                                 reinterpret_cast<const wchar_t *>(tab.c_str()));
            return;
        }
    }
    std::string ansiMif;
    std::string ansiTab;
    if (!os->Utf8ToAnsiName(MifName, ansiMif) || !os->Utf8ToAnsiName(tabPath, ansiTab)) {
        throw EInOutError(platform::kFileNotFound,
                          "the file name has a character the ANSI code page lacks, and the "
                          "converter takes no other names (it has no Tab_To_MifW)");
    }
    binding.ConvertProc(ansiMif.c_str(), ansiTab.c_str());
}

}  // namespace

void ConvertToNativeTable(const std::string &MifName, const std::string &MidName,
                          bool RemoveInterchange, platform::NameCoding Names) {
    if (!binding.ConverterLoaded) {
        throw EInOutError(binding.ConverterHandle ? platform::kProcNotFound
                                                  : platform::kModuleNotFound);
    }
    const std::string tabPath = platform::ChangeExtension(MifName, ".tab", os->Paths(Names));
    // A table left by an earlier export must not pass for this one's.
    const platform::FileIdentity before = os->IdentifyFile(Names, tabPath.c_str());
    if (Names == platform::NameCoding::kUtf8) {
        ConvertUtf8Names(MifName, tabPath);
    } else {
        binding.ConvertProc(MifName.c_str(), tabPath.c_str());
    }
    const platform::FileIdentity after = os->IdentifyFile(Names, tabPath.c_str());
    if (!after.exists || after == before) {
        throw EInOutError(platform::kFileNotFound, NoTableReason());
    }
    if (RemoveInterchange) {
        os->DeleteFile(Names, MifName.c_str());
        os->DeleteFile(Names, MidName.c_str());
    }
}

}  // namespace pointwright::conversion
