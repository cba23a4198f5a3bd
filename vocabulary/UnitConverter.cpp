/*
 * Defines empty hooks; unit lookups work before, between and after them.
 */
#include "vocabulary/UnitConverter.h"

namespace pointwright::vocabulary {

void InitializeUnitConverter() {}

void FinalizeUnitConverter() {}

}  // namespace pointwright::vocabulary
