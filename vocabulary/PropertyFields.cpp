/*
 * Defines empty load and unload hooks; the field tables are compile-time constants.
 */
#include "vocabulary/PropertyFields.h"

namespace pointwright::vocabulary {

void InitializePropertyFields() {}

void FinalizePropertyFields() {}

}  // namespace pointwright::vocabulary
