// The exported entry points and the load and unload sequence. Every error
// inside the library is an EInOutError; it stops here and becomes the
// result of the call, with its message kept for ExportToMapInfoLastError.
#define POINTWRIGHT_BUILDING
#include "pointwright.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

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

static_assert(sizeof(::TMapPoint) == sizeof(TMapPoint) &&
              offsetof(::TMapPoint, X) == offsetof(TMapPoint, X) &&
              offsetof(::TMapPoint, Y) == offsetof(TMapPoint, Y));

// The outcome of the most recent Begin, Append or End. The message is kept
// in place: recording it must not fail, even out of memory.
constinit std::int32_t lastCode = 0;
constinit char lastMessage[kMaxIoErrorMessage] = "";

void Remember(std::int32_t code) noexcept {
    lastCode = code;
    if (code == 0) {
        lastMessage[0] = '\0';
    } else {
        WriteIoErrorMessage(code, lastMessage);
    }
}

template <typename Step>
std::int32_t Guarded(Step step) noexcept {
    try {
        step();
        Remember(0);
    } catch (const EInOutError &error) {
        Remember(error.Code());
    } catch (const std::bad_alloc &) {
        Remember(platform::kNotEnoughMemory);
    } catch (...) {
        Remember(31);  // ERROR_GEN_FAILURE
    }
    return lastCode;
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

void LibraryFinalize(bool exiting) {
    exporting::FinalizeExportLogDataToMapInfo();
    interchange::FinalizeExportToMapinfo();
    conversion::UnloadConverter(exiting);
    vocabulary::FinalizePropertyFields();
    vocabulary::FinalizeGisbaseUnit();
    vocabulary::FinalizeUnitConverter();
    Remember(0);
}

}  // namespace pointwright

extern "C" {

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoBegin(const char *FileName,
                                                              const char *const *FieldNames,
                                                              int32_t FieldCount) {
    return pointwright::Guarded(
        [&] { pointwright::exporting::Begin(FileName ? FileName : "", FieldNames, FieldCount); });
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoAppend(const TMapPoint *Point,
                                                               uint32_t Color, const double *Values,
                                                               int32_t ValueCount) {
    return pointwright::Guarded([&] {
        // The host's point has the same layout as the library's.
        pointwright::exporting::Append(reinterpret_cast<const pointwright::TMapPoint *>(Point),
                                       Color, Values, ValueCount);
    });
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoEnd(uint8_t Commit,
                                                            uint8_t RemoveInterchange) {
    return pointwright::Guarded(
        [&] { pointwright::exporting::End(Commit != 0, RemoveInterchange != 0); });
}

POINTWRIGHT_API int32_t POINTWRIGHT_CALL ExportToMapInfoLastError(char *Buffer,
                                                                  int32_t BufferSize) {
    if (Buffer && BufferSize > 0) {
        const std::size_t size = std::min<std::size_t>(std::strlen(pointwright::lastMessage),
                                                       static_cast<std::size_t>(BufferSize) - 1);
        std::memcpy(Buffer, pointwright::lastMessage, size);
        Buffer[size] = '\0';
    }
    return pointwright::lastCode;
}

}  // extern "C"
