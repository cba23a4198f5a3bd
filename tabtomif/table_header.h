// Column names and charset written into a finished table behind GDAL's
// back.
//
// GDAL 3.6 launders the names it writes to a .tab (and renaming a field
// through the API is laundered the same way): every byte below 0xC0 that
// is not a letter or a digit becomes "_", which cuts the trail byte out of
// many code-page-936 characters (品位, C6 B7 CE BB, becomes C6 _ CE _).
// The converter therefore creates the columns under plain placeholder
// names and then puts the real names into both headers. GDAL reads the
// names from the .tab; the .dat header keeps its own shorter copy, written
// here too so that both agree and hold code-page-936 bytes (GDAL writes the
// UTF-8 form of the name there).
#pragma once

#include <string>
#include <vector>

namespace pointwright::tabtomif {

// Sets the charset the .tab at path declares, on its "!charset" line and in
// its "Type NATIVE Charset" line, and replaces the names in its Fields
// section. GDAL declares "Neutral" for a table it writes without recoding.
// Fails unless the header declares its charset in both places and, when
// from is not empty, the Fields section lists exactly the columns named in
// from, in order.
bool RewriteTabHeader(const std::string &path, const std::string &charset,
                      const std::vector<std::string> &from, const std::vector<std::string> &to);

// Replaces the field names in the header of the .dat at path with to, each
// cut to kDatNameLimit bytes. Fails unless the header holds exactly the
// fields named in from, in order.
bool RenameDatColumns(const std::string &path, const std::vector<std::string> &from,
                      const std::vector<std::string> &to);

}  // namespace pointwright::tabtomif
