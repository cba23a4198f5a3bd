// The exported entry points and the load and unload sequence. Every error
// inside the library is an EInOutError; it stops here and becomes the
// result of the call, with its message kept for ExportToMapInfoLastError
// (the classic calls, which one lock serialises) or for
// ExportToMapInfoThreadError (the handle calls, per thread, with no lock).
#define POINTWRIGHT_BUILDING
#include "pointwright.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "common/lock.h"
#include "common/utf16.h"
#include "conversion/tabtomif_api.h"
#include "export/ExportLogDataToMapInfo.h"
#include "export/Pointwright.h"
#include "interchange/ExportToMapinfo.h"
#include "interchange/io_error.h"
#include "vocabulary/PropertyFields.h"
#include "vocabulary/UnitConverter.h"
#include "vocabulary/gisbaseUnit.h"

namespace pointwright {

namespace {

// The entry points pass the host's point pointers on by reinterpret_cast, without copying a field.
// These checks stop the build if the public and the internal struct drift apart, since the library
// would then read coordinates from wrong offsets.
static_assert(sizeof(::TMapPoint) == sizeof(TMapPoint) &&
              offsetof(::TMapPoint, X) == offsetof(TMapPoint, X) &&
              offsetof(::TMapPoint, Y) == offsetof(TMapPoint, Y));
// OpenHandle casts the host's whole column array, so the size matters as much as the offsets: with
// a different size each element after the first would be read from the wrong place.
static_assert(sizeof(::TColumn) == sizeof(exporting::HostColumn) &&
              offsetof(::TColumn, Name) == offsetof(exporting::HostColumn, Name) &&
              offsetof(::TColumn, Kind) == offsetof(exporting::HostColumn, Kind) &&
              offsetof(::TColumn, Width) == offsetof(exporting::HostColumn, Width));
// The sizes must agree for the current version only. A host built against an older one hands over
// a shorter struct, so a field past its Size must not be read through the cast pointer. A field
// added to one struct has to be added to the other at the same offset.
static_assert(sizeof(::TExportOptions) == sizeof(exporting::HostOptions) &&
              offsetof(::TExportOptions, Size) == offsetof(exporting::HostOptions, Size) &&
              offsetof(::TExportOptions, Charset) == offsetof(exporting::HostOptions, Charset) &&
              offsetof(::TExportOptions, CoordSys) == offsetof(exporting::HostOptions, CoordSys) &&
              offsetof(::TExportOptions, SymbolShape) ==
                  offsetof(exporting::HostOptions, SymbolShape) &&
              offsetof(::TExportOptions, SymbolSize) ==
                  offsetof(exporting::HostOptions, SymbolSize));

// The outcome of a call. The message is kept in place: recording it must
// not fail, even out of memory.
struct Outcome {
    // The defaults are a success with an empty message, which is what the error calls return
    // before any other call was made. Both members are constant initialised, as the constinit
    // variables below require.
    std::int32_t code = 0;
    char message[kMaxIoErrorMessage] = "";
};

// The most recent Begin, Append or End, and the lock that serialises them.
constinit Lock classicLock;
// Read and written by the entry points under classicLock, so that a code and its message belong to
// the same call.
constinit Outcome classicOutcome;
// The calling thread's most recent call of the handle interface.
constinit thread_local Outcome threadOutcome;

// Success has to empty the message as well, or the text of an earlier failure would be returned
// beside code 0. The text goes straight into the outcome's own array, so it outlives the exception
// it came from.
void Remember(Outcome &outcome, std::int32_t code, std::string_view reason = {}) noexcept {
    outcome.code = code;
    if (code == 0) {
        outcome.message[0] = '\0';
    } else {
        WriteIoErrorMessage(code, reason, outcome.message);
    }
}

// Runs step and turns whatever it throws into a code, so that no exception crosses the C interface
// into the host. Each run replaces the previous outcome, on success too. The entry points
// therefore do their checks inside step: a refusal made outside it would leave the old outcome in
// place.
template <typename Step>
std::int32_t Guarded(Outcome &outcome, Step step) noexcept {
    try {
        step();
        Remember(outcome, 0);
    } catch (const EInOutError &error) {
        Remember(outcome, error.Code(), error.Reason());
    } catch (const std::bad_alloc &) {
        // Kept apart from the general case so that the host can tell a lack of memory from other
        // failures. No reason is passed, and none has to be allocated.
        Remember(outcome, platform::kNotEnoughMemory);
    } catch (...) {
        // The last resort for exceptions of any other type. The function is noexcept, so one that
        // got past here would end the host's process through std::terminate.
        Remember(outcome, 31);  // ERROR_GEN_FAILURE
    }
    return outcome.code;
}

template <typename Step>
std::int32_t Classic(Step step) noexcept {
    // Held until the outcome is recorded and its code read, not just while step runs. Otherwise
    // another thread's call could replace the outcome in between and this caller would get the
    // wrong code.
    const LockGuard guard(classicLock);
    return Guarded(classicOutcome, step);
}

// Gives the code even when there is no buffer, so a host can ask for the code alone with a null
// Buffer or a BufferSize of 0. The outcome is left as it was and can be read again.
std::int32_t CopyOutcome(const Outcome &outcome, char *Buffer, std::int32_t BufferSize) {
    if (Buffer && BufferSize > 0) {
        // Keeps one byte for the NUL: a 20-byte message and a BufferSize of 8 give 7 bytes of text
        // and the NUL at index 7, and a BufferSize of 1 gives the NUL alone. The check for a
        // positive size comes first because 0 - 1 would wrap to a huge unsigned value.
        const std::size_t size = std::min<std::size_t>(std::strlen(outcome.message),
                                                       static_cast<std::size_t>(BufferSize) - 1);
        std::memcpy(Buffer, outcome.message, size);
        Buffer[size] = '\0';
    }
    return outcome.code;
}

// The host's handle is the library's export; the host never looks inside.
exporting::Export *FromHandle(TExport *Export) {
    // Throws, so it has to be called inside a Guarded step. Only null is detected; any other
    // pointer is taken as a handle that Open returned and Close has not yet freed.
    if (!Export) throw EInOutError(platform::kInvalidParameter);
    return reinterpret_cast<exporting::Export *>(Export);
}

// Ordinals 5, 10 and 11: the export is opened under a name already turned
// into bytes, 8-bit or UTF-8 as coding says.
void OpenHandle(std::string_view name, platform::NameCoding coding, const TColumn *Columns,
                int32_t ColumnCount, const TExportOptions *Options, TExport **Export) {
    // The host's variable is set only once Open has returned. If Open throws, it keeps the null
    // that the entry point stored there.
    exporting::Export *opened =
        exporting::Open(name, reinterpret_cast<const exporting::HostColumn *>(Columns), ColumnCount,
                        reinterpret_cast<const exporting::HostOptions *>(Options), coding);
    *Export = reinterpret_cast<TExport *>(opened);
}

}  // namespace

// Dependencies first: the vocabulary, then the converter the writer's
// commits need, then the writer, then the driver above it.
void LibraryInitialize(platform::Platform &os) {
    vocabulary::InitializeUnitConverter();
    vocabulary::InitializeGisbaseUnit();
    vocabulary::InitializePropertyFields();
    conversion::LoadConverter(os);
    interchange::InitializeExportToMapinfo(os);
    exporting::InitializeExportLogDataToMapInfo(os);
}

// Undoes LibraryInitialize in reverse: the driver goes first, because closing the exports still
// open needs the writer beneath it. Only the driver and the converter are told whether the process
// is ending.
void LibraryFinalize(bool exiting) {
    exporting::FinalizeExportLogDataToMapInfo(exiting);
    interchange::FinalizeExportToMapinfo();
    conversion::UnloadConverter(exiting);
    vocabulary::FinalizePropertyFields();
    vocabulary::FinalizeGisbaseUnit();
    vocabulary::FinalizeUnitConverter();
    // A later LibraryInitialize in the same process then starts without the last classic error.
    // The outcomes kept per thread are not reset here.
    Remember(classicOutcome, 0);
}

}  // namespace pointwright

extern "C" {

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoBegin(const char *FileName,
                                                              const char *const *FieldNames,
                                                              int32_t FieldCount) {
    // A null FileName becomes an empty name, since building a string_view from a null pointer is
    // undefined. It is then up to Begin to judge the empty name.
    return pointwright::Classic(
        [&] { pointwright::exporting::Begin(FileName ? FileName : "", FieldNames, FieldCount); });
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoAppend(const TMapPoint *Point,
                                                               uint32_t Color, const double *Values,
                                                               int32_t ValueCount) {
    return pointwright::Classic([&] {
        // The host's point has the same layout as the library's.
        pointwright::exporting::Append(reinterpret_cast<const pointwright::TMapPoint *>(Point),
                                       Color, Values, ValueCount);
    });
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoEnd(uint8_t Commit,
                                                            uint8_t RemoveInterchange) {
    // Any non-zero byte counts as true, so a host whose true is 1 or 255 gets the same result.
    return pointwright::Classic(
        [&] { pointwright::exporting::End(Commit != 0, RemoveInterchange != 0); });
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoLastError(char *Buffer,
                                                                  int32_t BufferSize) {
    // Takes the lock directly instead of going through Classic, which would record this call's own
    // success over the error being asked for.
    const pointwright::LockGuard guard(pointwright::classicLock);
    return pointwright::CopyOutcome(pointwright::classicOutcome, Buffer, BufferSize);
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoOpen(const char *FileName,
                                                             const TColumn *Columns,
                                                             int32_t ColumnCount,
                                                             TExport **Export) {
    // The outcome is recorded by ExportToMapInfoOpenEx, so wrapping this call in Guarded as well
    // would gain nothing.
    return ExportToMapInfoOpenEx(FileName, Columns, ColumnCount, nullptr, Export);
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoOpenEx(const char *FileName,
                                                               const TColumn *Columns,
                                                               int32_t ColumnCount,
                                                               const TExportOptions *Options,
                                                               TExport **Export) {
    // Cleared before anything can fail, so the host finds null and not a stale handle after an
    // error. A null Export is passed over here and refused inside the step, where the refusal is
    // recorded.
    if (Export) *Export = nullptr;
    return pointwright::Guarded(pointwright::threadOutcome, [&] {
        if (!Export) throw pointwright::EInOutError(pointwright::platform::kInvalidParameter);
        pointwright::OpenHandle(FileName ? FileName : "", pointwright::platform::NameCoding::kAnsi,
                                Columns, ColumnCount, Options, Export);
    });
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoOpenExW(const PW_WCHAR *FileName,
                                                                const TColumn *Columns,
                                                                int32_t ColumnCount,
                                                                const TExportOptions *Options,
                                                                TExport **Export) {
    if (Export) *Export = nullptr;
    return pointwright::Guarded(pointwright::threadOutcome, [&] {
        if (!Export) throw pointwright::EInOutError(pointwright::platform::kInvalidParameter);
        // Checked before anything else, so that nothing is created for a
        // name no file system can hold.
        std::string name;
        // A null FileName skips the conversion and leaves name empty, as in the 8-bit call. A lone
        // 0xD800, for example, makes the conversion fail, and the call ends before OpenHandle is
        // reached.
        if (FileName && !pointwright::unicode::Utf16ToUtf8(FileName, name)) {
            throw pointwright::EInOutError(pointwright::platform::kInvalidParameter,
                                           "FileName: a surrogate without its pair is not UTF-16");
        }
        pointwright::OpenHandle(name, pointwright::platform::NameCoding::kUtf8, Columns,
                                ColumnCount, Options, Export);
    });
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoWrite(TExport *Export,
                                                              const TMapPoint *Point,
                                                              uint32_t Color,
                                                              const double *Numbers,
                                                              const char *const *Texts) {
    return pointwright::Guarded(pointwright::threadOutcome, [&] {
        // The handle is resolved within the step, so a null one becomes this thread's recorded
        // error and Write is not entered.
        pointwright::exporting::Write(*pointwright::FromHandle(Export),
                                      reinterpret_cast<const pointwright::TMapPoint *>(Point),
                                      Color, Numbers, Texts);
    });
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoWriteMany(TExport *Export, int32_t Count,
                                                                  const TMapPoint *Points,
                                                                  const uint32_t *Colors,
                                                                  const double *Numbers,
                                                                  const char *const *Texts,
                                                                  int32_t *Written) {
    // Lives outside the step and is passed by reference, so the count survives an exception: if
    // the third of five records fails, it is 2. With a null handle it stays 0.
    int32_t written = 0;
    const int32_t code = pointwright::Guarded(pointwright::threadOutcome, [&] {
        pointwright::exporting::WriteMany(*pointwright::FromHandle(Export), Count,
                                          reinterpret_cast<const pointwright::TMapPoint *>(Points),
                                          Colors, Numbers, Texts, written);
    });
    // Stored on failure as well as on success, so the host knows how many records got through.
    // Written may be null if the host does not need the count.
    if (Written) *Written = written;
    return code;
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoClose(TExport *Export, uint8_t Commit,
                                                              uint8_t RemoveInterchange) {
    return pointwright::Guarded(pointwright::threadOutcome, [&] {
        // The handle is freed even when the result is an error, so the host must not use it or
        // close it again after this call. A null handle is refused before Close is reached.
        pointwright::exporting::Close(pointwright::FromHandle(Export), Commit != 0,
                                      RemoveInterchange != 0);
    });
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoColumnName(TExport *Export, int32_t Column,
                                                                   char *Buffer,
                                                                   int32_t BufferSize) {
    return pointwright::Guarded(pointwright::threadOutcome, [&] {
        // Column counts from 0. Unlike the error calls, which cut a long message to fit, this one
        // fails on a buffer that is too small and leaves it unchanged.
        pointwright::exporting::CopyColumnName(*pointwright::FromHandle(Export), Column, Buffer,
                                               BufferSize);
    });
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoThreadError(char *Buffer,
                                                                    int32_t BufferSize) {
    // Has to be called on the thread whose call failed; another thread sees only its own outcome.
    // It does not go through Guarded, so asking does not erase the error, and the classic calls do
    // not affect it.
    return pointwright::CopyOutcome(pointwright::threadOutcome, Buffer, BufferSize);
}

}  // extern "C"
