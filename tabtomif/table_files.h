// The table's text header (.tab) and its record file (.dat): the columns
// the pair declares, and each .mid row encoded as the record of fixed
// width the .dat holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tabtomif/files.h"
#include "tabtomif/interchange.h"

namespace pointwright::tabtomif {

class TableLayout {
public:
    explicit TableLayout(const PairHeader &header);

    // The .tab file.
    std::string TabText() const;
    // The .dat header for records records.
    std::string DatHeader(std::uint32_t records) const;
    // Bytes per record, its flag byte included.
    std::size_t RecordSize() const { return recordSize_; }
    std::size_t ValueCount() const { return pairColumns_; }

    // Writes the record of the row values (one per pair column) at record;
    // fails with a reason for a value its column cannot hold. number is the
    // record's number from 1.
    void EncodeRecord(const std::vector<std::string_view> &values, char *record,
                      std::uint64_t number) const;

private:
    struct Field {
        ColumnKind kind;
        std::string tabName, datName;
        int width;     // bytes in the record
        int decimals;  // Decimal
    };

    std::vector<Field> fields_;
    std::size_t pairColumns_ = 0;
    std::size_t recordSize_ = 1;
    const mapinfo::Charset *charset_;
    bool dates_ = false;
};

}  // namespace pointwright::tabtomif
