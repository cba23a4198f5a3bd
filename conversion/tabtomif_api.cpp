#include "conversion/tabtomif_api.h"

#include "common/module_state.h"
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

}  // namespace

void ConvertToNativeTable(const std::string &MifName, const std::string &MidName,
                          bool RemoveInterchange) {
    if (!binding.ConverterLoaded) {
        throw EInOutError(binding.ConverterHandle ? platform::kProcNotFound
                                                  : platform::kModuleNotFound);
    }
    const std::string tabPath = platform::ChangeExtension(MifName, ".tab", os->Paths());
    // A table left by an earlier export must not pass for this one's.
    const platform::FileIdentity before = os->IdentifyFile(tabPath.c_str());
    binding.ConvertProc(MifName.c_str(), tabPath.c_str());
    const platform::FileIdentity after = os->IdentifyFile(tabPath.c_str());
    if (!after.exists || after == before) {
        throw EInOutError(platform::kFileNotFound, NoTableReason());
    }
    if (RemoveInterchange) {
        os->DeleteFile(MifName.c_str());
        os->DeleteFile(MidName.c_str());
    }
}

}  // namespace pointwright::conversion
