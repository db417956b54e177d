/*
 * db/oracle/ms_registry_form.cpp
 *    The registry form of this library's build: its instances live under "Quellix for Oracle",
 *    their services carry the client's NLS_LANG value and no data source.
 *
 * INTERFACE ROUTINES
 *    vxs_registry_form
 *
 * NOTES
 *    The common archive's registry functions (common/ms_registry) read the form of the build
 *    through vxs_registry_form; this definition takes the place of the archive's weak one in
 *    this library only, so a process that holds both libraries keeps each one's keys apart.
 */
#include "common/ms_registry.h"

const VxsRegistryForm& vxs_registry_form()
{
    static const VxsRegistryForm form{"Oracle", false, true};
    return form;
}
