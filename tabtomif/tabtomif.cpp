// The converter's two entry points: the conversion, and the reason the
// last one on this thread gave.
#include "tabtomif/tabtomif.h"

#include <algorithm>
#include <cstring>

#include "tabtomif/convert.h"

namespace {

// The only state kept between calls, one per thread: the outcome of the
// thread's last conversion. A plain array, so that no thread's exit has
// anything to destroy.
struct LastOutcome {
    int32_t code;
    char reason[256];
};
thread_local LastOutcome last{};

}  // namespace

extern "C" TABTOMIF_API void TABTOMIF_CALL Tab_To_Mif(const char *MifPath, const char *TabPath) {
    using namespace pointwright::tabtomif;
    const Failure failure = ConvertPair(NativeFileSystem(), MifPath, TabPath);
    last.code = failure.code;
    const std::size_t length = std::min(failure.reason.size(), sizeof last.reason - 1);
    std::memcpy(last.reason, failure.reason.data(), length);
    last.reason[length] = '\0';
}

extern "C" TABTOMIF_API int32_t TABTOMIF_CALL TabToMifLastError(char *Buffer, int32_t BufferSize) {
    if (Buffer && BufferSize > 0) {
        const std::size_t length =
            std::min(std::strlen(last.reason), static_cast<std::size_t>(BufferSize) - 1);
        std::memcpy(Buffer, last.reason, length);
        Buffer[length] = '\0';
    }
    return last.code;
}
