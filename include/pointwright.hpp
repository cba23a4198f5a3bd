// Pointwright for C++17: the handle interface of pointwright.h behind a
// move-only export object, column helpers and an exception. Header-only; it
// calls the C interface alone, so it works with any build of the library.
//
//   pointwright::Export wells("out/wells", {pointwright::Column::Char("name", 20),
//                                           pointwright::Column::Integer("depth")});
//   wells.Write({116.5, 39.9}, 0x0000FF, {0, 120}, {"Well 1", nullptr});
//   wells.Commit();  // out/wells.tab; a failure throws pointwright::Error
//
// Each export may have its own charset, coordinate system and symbol:
//
//   pointwright::ExportOptions utm;
//   utm.coordsys = "Earth Projection 8, 104, \"m\", 117, 0, 0.9996, 500000, 0";
//   pointwright::Export wells("out/wells", columns, utm);
//
// (in C++20: pointwright::ExportOptions{.charset = "WindowsLatin1",
// .symbolShape = 35}).
//
// An Export destroyed without Commit() or Rollback() is rolled back: the
// pair is deleted, as ExportToMapInfoClose(handle, 0, 0) deletes it. Each
// Export is used by one thread at a time; separate Exports are independent.
#ifndef POINTWRIGHT_HPP
#define POINTWRIGHT_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pointwright.h"

namespace pointwright {

// A failed call: the entry point, its code (a Windows system error code, as
// listed in pointwright.h) and the library's message for the calling
// thread. what() reads "ExportToMapInfoWrite failed with 87: Invalid
// parameter".
class Error : public std::runtime_error {
public:
    Error(std::string call, std::int32_t code, std::string message)
        : std::runtime_error(call + " failed with " + std::to_string(code) + ": " + message),
          call_(std::move(call)),
          code_(code),
          message_(std::move(message)) {}

    std::int32_t code() const noexcept { return code_; }
    const std::string &message() const noexcept { return message_; }
    const std::string &call() const noexcept { return call_; }

private:
    std::string call_;
    std::int32_t code_;
    std::string message_;
};

// WriteMany stopped at a record: written() records before it are in the
// files.
class WriteManyError : public Error {
public:
    WriteManyError(Error error, std::size_t written) : Error(std::move(error)), written_(written) {}
    std::size_t written() const noexcept { return written_; }

private:
    std::size_t written_;
};

// A read-only view of count contiguous values: a vector, an array, a
// C array, a braced list (which lives until the end of the full
// expression, long enough for a call), or a pointer and a count.
template <typename T>
class View {
public:
    constexpr View() noexcept = default;
    constexpr View(const T *data, std::size_t size) noexcept : data_(data), size_(size) {}
// The list's array lives as long as the call it is written in, which is
// all a View of it is for.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
    constexpr View(std::initializer_list<T> list) noexcept
        : data_(list.begin()), size_(list.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    template <typename A>
    View(const std::vector<T, A> &values) noexcept : data_(values.data()), size_(values.size()) {}
    template <std::size_t N>
    constexpr View(const std::array<T, N> &values) noexcept : data_(values.data()), size_(N) {}
    template <std::size_t N>
    constexpr View(const T (&values)[N]) noexcept : data_(values), size_(N) {}

    constexpr const T *data() const noexcept { return data_; }
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr const T *begin() const noexcept { return data_; }
    constexpr const T *end() const noexcept { return data_ + size_; }

private:
    const T *data_ = nullptr;
    std::size_t size_ = 0;
};

// One column of an export: its name (8-bit, in the ANSI code page, cleaned
// by the library as ExportToMapInfoBegin cleans names; with ExportOptions,
// in their charset, whose characters the cleaning keeps whole), its kind
// and, for char, its width in bytes (1 to 254).
struct Column {
    std::string name;
    TColumnKind kind = PW_COLUMN_CHAR;
    std::int32_t width = 0;

    static Column Char(std::string name, std::int32_t width) {
        return {std::move(name), PW_COLUMN_CHAR, width};
    }
    static Column Integer(std::string name) { return {std::move(name), PW_COLUMN_INTEGER, 0}; }
    static Column Float(std::string name) { return {std::move(name), PW_COLUMN_FLOAT, 0}; }
    // Values are whole numbers YYYYMMDD (20240131).
    static Column Date(std::string name) { return {std::move(name), PW_COLUMN_DATE, 0}; }
    // 0 is false, any other number true.
    static Column Logical(std::string name) { return {std::move(name), PW_COLUMN_LOGICAL, 0}; }
};

// The options of an export, as ExportToMapInfoOpenEx takes them; each
// member starts as the library's default.
struct ExportOptions {
    // A MapInfo charset name (matched without regard to case); names and
    // texts are bytes in it.
    std::string charset = "WindowsSimpChinese";
    // The clause after "CoordSys " in a .mif; its Bounds, when it has them,
    // are the only place points may lie.
    std::string coordsys = " Earth Projection 1, 0";
    std::int32_t symbolShape = 39;  // 31 to 67
    std::int32_t symbolSize = 8;    // 1 to 48 points
};

namespace detail {

inline std::string ThreadMessage() {
    char message[512];
    ExportToMapInfoThreadError(message, static_cast<std::int32_t>(sizeof message));
    return message;
}

inline Error Failed(const char *call, std::int32_t code) {
    return Error(call, code, ThreadMessage());
}

// 87 is the library's "Invalid parameter"; the wrapper refuses what the
// C interface would read past the end of.
inline Error Invalid(const char *call, const std::string &why) {
    return Error(call, 87, "Invalid parameter (" + why + ")");
}

}  // namespace detail

class Export {
public:
    // Opens the pair: fileName gets the extension .mif, the .mid goes
    // beside it, missing folders are created. Throws Error with the code
    // of ExportToMapInfoOpen.
    Export(const std::string &fileName, View<Column> columns) { Open(fileName, columns, nullptr); }
    Export(const std::string &fileName, std::initializer_list<Column> columns)
        : Export(fileName, View<Column>(columns)) {}
    template <typename A>
    Export(const std::string &fileName, const std::vector<Column, A> &columns)
        : Export(fileName, View<Column>(columns)) {}

    // The same with the export's own options, through
    // ExportToMapInfoOpenEx: a bad option throws Error with 87 and a
    // message that names it ("Invalid parameter: SymbolSize: 60 is not from
    // 1 to 48").
    Export(const std::string &fileName, View<Column> columns, const ExportOptions &options) {
        Open(fileName, columns, &options);
    }
    Export(const std::string &fileName, std::initializer_list<Column> columns,
           const ExportOptions &options)
        : Export(fileName, View<Column>(columns), options) {}
    template <typename A>
    Export(const std::string &fileName, const std::vector<Column, A> &columns,
           const ExportOptions &options)
        : Export(fileName, View<Column>(columns), options) {}

    Export(Export &&other) noexcept { *this = std::move(other); }
    Export &operator=(Export &&other) noexcept {
        if (this != &other) {
            Abandon();
            handle_ = std::exchange(other.handle_, nullptr);
            columnCount_ = other.columnCount_;
            numeric_ = other.numeric_;
            text_ = other.text_;
        }
        return *this;
    }
    Export(const Export &) = delete;
    Export &operator=(const Export &) = delete;
    ~Export() { Abandon(); }

    // Whether the export is open: not yet committed, rolled back or moved.
    bool IsOpen() const noexcept { return handle_ != nullptr; }
    explicit operator bool() const noexcept { return IsOpen(); }
    // The C handle, for calls the wrapper does not make; null once ended.
    TExport *Handle() const noexcept { return handle_; }
    std::size_t ColumnCount() const noexcept { return columnCount_; }
    // The name column has in the pair and the table
    // (ExportToMapInfoColumnName): the Column's name cleaned, cut to 31
    // bytes and numbered where it equals another without regard to case.
    std::string ColumnName(std::size_t column) const {
        const char *call = "ExportToMapInfoColumnName";
        CheckOpen(call);
        if (column >= columnCount_) throw detail::Invalid(call, "no such column");
        char name[32];
        const std::int32_t code =
            ExportToMapInfoColumnName(handle_, static_cast<std::int32_t>(column), name,
                                      static_cast<std::int32_t>(sizeof name));
        if (code != 0) throw detail::Failed(call, code);
        return name;
    }

    // One record: the point, its colour (0x00BBGGRR: red in the low byte)
    // and one value per column in column order: numbers for the numeric
    // columns (the entries of char columns are ignored), texts for the char
    // columns (the others are ignored; nullptr is empty text). Either may be
    // left empty when no column needs it. A refused record is written to
    // neither file and the export stays open.
    void Write(const TMapPoint &point, std::uint32_t color, View<double> numbers = {},
               View<const char *> texts = {}) {
        CheckOpen("ExportToMapInfoWrite");
        CheckRow("ExportToMapInfoWrite", numbers.size(), texts.size(), 1);
        const std::int32_t code =
            ExportToMapInfoWrite(handle_, &point, color, Pointer(numbers), Pointer(texts));
        if (code != 0) throw detail::Failed("ExportToMapInfoWrite", code);
    }

    // points.size() records at once: colors holds one colour per point or
    // is empty (every point black), numbers and texts one row per point,
    // row after row. Throws WriteManyError, with the records written before
    // the one that failed.
    void WriteMany(View<TMapPoint> points, View<std::uint32_t> colors, View<double> numbers,
                   View<const char *> texts = {}) {
        CheckOpen("ExportToMapInfoWriteMany");
        if (points.size() > static_cast<std::size_t>(INT32_MAX))
            throw WriteManyError(detail::Invalid("ExportToMapInfoWriteMany", "too many points"), 0);
        if (!colors.empty() && colors.size() != points.size()) {
            throw WriteManyError(detail::Invalid("ExportToMapInfoWriteMany",
                                                 std::to_string(colors.size()) + " colours for " +
                                                     std::to_string(points.size()) + " points"),
                                 0);
        }
        try {
            CheckRow("ExportToMapInfoWriteMany", numbers.size(), texts.size(), points.size());
        } catch (Error &error) {
            throw WriteManyError(std::move(error), 0);
        }
        std::int32_t written = 0;
        const std::int32_t code = ExportToMapInfoWriteMany(
            handle_, static_cast<std::int32_t>(points.size()), points.data(),
            colors.empty() ? nullptr : colors.data(), Pointer(numbers), Pointer(texts), &written);
        if (code != 0) {
            throw WriteManyError(detail::Failed("ExportToMapInfoWriteMany", code),
                                 static_cast<std::size_t>(written));
        }
    }

    // Ends the export and makes the table (ExportToMapInfoClose(h, 1, r)):
    // with removeInterchange the pair is then deleted. The export is ended
    // whatever happens; a failure throws Error (with 2, 126 or 127 the pair
    // is kept).
    void Commit(bool removeInterchange = false) { End(true, removeInterchange); }

    // Ends the export and deletes the pair (ExportToMapInfoClose(h, 0, 0)).
    void Rollback() { End(false, false); }

private:
    void Open(const std::string &fileName, View<Column> columns, const ExportOptions *options) {
        const char *call = options ? "ExportToMapInfoOpenEx" : "ExportToMapInfoOpen";
        std::vector<TColumn> declared;
        declared.reserve(columns.size());
        for (const Column &column : columns) {
            declared.push_back({column.name.c_str(), column.kind, column.width});
            numeric_ = numeric_ || column.kind != PW_COLUMN_CHAR;
            text_ = text_ || column.kind == PW_COLUMN_CHAR;
        }
        if (columns.size() > static_cast<std::size_t>(INT32_MAX))
            throw detail::Invalid(call, "too many columns");
        columnCount_ = columns.size();
        const auto count = static_cast<std::int32_t>(declared.size());
        std::int32_t code;
        if (options) {
            TExportOptions given = {};
            given.Size = static_cast<std::int32_t>(sizeof given);
            given.Charset = options->charset.c_str();
            given.CoordSys = options->coordsys.c_str();
            given.SymbolShape = options->symbolShape;
            given.SymbolSize = options->symbolSize;
            code =
                ExportToMapInfoOpenEx(fileName.c_str(), declared.data(), count, &given, &handle_);
        } else {
            code = ExportToMapInfoOpen(fileName.c_str(), declared.data(), count, &handle_);
        }
        if (code != 0) throw detail::Failed(call, code);
    }

    void CheckOpen(const char *call) const {
        if (!handle_) throw detail::Invalid(call, "the export is not open");
    }

    void CheckRow(const char *call, std::size_t numbers, std::size_t texts,
                  std::size_t rows) const {
        const std::size_t cells = columnCount_ * rows;
        if (numbers != 0 && numbers != cells) {
            throw detail::Invalid(
                call, std::to_string(numbers) + " numbers for " + std::to_string(cells) + " cells");
        }
        if (texts != 0 && texts != cells) {
            throw detail::Invalid(
                call, std::to_string(texts) + " texts for " + std::to_string(cells) + " cells");
        }
        if (cells != 0 && numeric_ && numbers == 0)
            throw detail::Invalid(call, "numeric columns need numbers");
        if (cells != 0 && text_ && texts == 0)
            throw detail::Invalid(call, "char columns need texts");
    }

    template <typename T>
    static const T *Pointer(View<T> values) {
        return values.empty() ? nullptr : values.data();
    }

    void End(bool commit, bool removeInterchange) {
        const char *call = "ExportToMapInfoClose";
        CheckOpen(call);
        // Close frees the handle whatever it returns.
        const std::int32_t code =
            ExportToMapInfoClose(std::exchange(handle_, nullptr), commit, removeInterchange);
        if (code != 0) throw detail::Failed(call, code);
    }

    void Abandon() noexcept {
        if (handle_) ExportToMapInfoClose(std::exchange(handle_, nullptr), 0, 0);
    }

    TExport *handle_ = nullptr;
    std::size_t columnCount_ = 0;
    bool numeric_ = false;
    bool text_ = false;
};

}  // namespace pointwright

#endif
