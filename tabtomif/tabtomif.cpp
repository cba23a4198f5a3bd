// The converter's entry points: the conversion (with UTF-16 paths as well,
// on Windows), and the reason the last one on this thread gave.
#include "tabtomif/tabtomif.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "common/utf16.h"
#include "tabtomif/convert.h"

#ifdef _WIN32
#include "platform/threads.h"
#endif

namespace {

// The only state kept between calls, one per thread: the outcome of the
// thread's last conversion. A plain array, so that no thread's exit has
// anything to destroy.
struct LastOutcome {
    int32_t code;
    char reason[256];
};
thread_local LastOutcome last{};

void Remember(const pointwright::tabtomif::Failure &failure) {
    last.code = failure.code;
    const std::size_t length = std::min(failure.reason.size(), sizeof last.reason - 1);
    std::memcpy(last.reason, failure.reason.data(), length);
    last.reason[length] = '\0';
}

}  // namespace

extern "C" TABTOMIF_API void TABTOMIF_CALL Tab_To_Mif(const char *MifPath, const char *TabPath) {
    using namespace pointwright::tabtomif;
    Remember(ConvertPair(NativePlatform(), MifPath, TabPath));
}

#ifdef _WIN32
// A thread's outcome is given back when the thread ends, and every thread's
// when the converter is unloaded (not at process exit, when the other
// threads were stopped wherever they were).
extern "C" int __stdcall DllMain(void *, unsigned long reason, void *reserved) {
    constexpr unsigned long kProcessDetach = 0;
    constexpr unsigned long kThreadDetach = 3;
    if (reason == kThreadDetach) {
        pointwright::platform::ReleaseThisThreadState();
    } else if (reason == kProcessDetach && reserved == nullptr) {
        pointwright::platform::ReleaseThreadState();
    }
    return 1;
}

extern "C" TABTOMIF_API void TABTOMIF_CALL Tab_To_MifW(const wchar_t *MifPath,
                                                       const wchar_t *TabPath) {
    using namespace pointwright::tabtomif;
    // Read as UTF-8 from here on, as every path rule of the converter can.
    std::string mif;
    std::string tab;
    try {
        if (MifPath && !pointwright::unicode::Utf16ToUtf8(MifPath, mif)) {
            Remember({kInvalidParameter, "the .mif's path is not UTF-16"});
            return;
        }
        if (TabPath && !pointwright::unicode::Utf16ToUtf8(TabPath, tab)) {
            Remember({kInvalidParameter, "the table's path is not UTF-16"});
            return;
        }
    } catch (const std::bad_alloc &) {
        Remember({kNotEnoughMemory, "not enough memory"});
        return;
    }
    Remember(ConvertPair(NativePlatform(), MifPath ? mif.c_str() : nullptr,
                         TabPath ? tab.c_str() : nullptr, {}, NameCoding::kUtf8));
}
#endif

extern "C" TABTOMIF_API int32_t TABTOMIF_CALL TabToMifLastError(char *Buffer, int32_t BufferSize) {
    if (Buffer && BufferSize > 0) {
        const std::size_t length =
            std::min(std::strlen(last.reason), static_cast<std::size_t>(BufferSize) - 1);
        std::memcpy(Buffer, last.reason, length);
        Buffer[length] = '\0';
    }
    return last.code;
}
