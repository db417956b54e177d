/*
 * db/common/dblocator_rows.h
 *    What both database libraries keep alike of locators: the entry points (their argument
 *    checks, the reads of one locator or a list, the order of a delete's steps), the records
 *    gathered from rows of a locator joined with its properties, and the release of a
 *    record's property arrays. Each library gives its statements (the library's part below).
 *
 * INTERFACE ROUTINES
 *    DB_locator_free_properties, DB_locator_free_info_list, DB_sp_zyllocators_def_insert,
 *    DB_sp_zyllocators_def_update, DB_sp_zyllocators_def_delete, DB_locator_get_info,
 *    DB_locator_get_info_by_id, DB_locator_get_info_list, DB_locator_link_count
 *    (db/interface/dblocator_io.h)
 *    DbLocatorRows          - records gathered row by row, each with its property arrays
 *    db_locator_free_all    - the records of a vector released with their arrays
 *    db_locator_name_parts  - the owner and name a client's locator name gives
 *    db_locator_hand_out    - records as the malloc'd array a list hands to its caller
 *    Defined by each library (its dblocator_io):
 *    db_locator_select, db_locator_write, db_locator_unregistered, db_locator_delete_stored,
 *    db_locator_count_links
 */
#ifndef DB_COMMON_DBLOCATOR_ROWS_H
#define DB_COMMON_DBLOCATOR_ROWS_H

#include <string>
#include <vector>

#include "db/interface/dblocator_io.h"
#include "zyl_records.h"

/* Locator records in row order: a row whose locator id differs from the last one's starts a
 * new record. A record's properties become its arrays (one block each, names in slots of 33
 * bytes, values of 256) when the next record starts or the rows end; none for none. */
class DbLocatorRows {
  public:
    DbLocatorRows() = default;
    ~DbLocatorRows();
    DbLocatorRows(const DbLocatorRows&) = delete;
    DbLocatorRows& operator=(const DbLocatorRows&) = delete;

    /* A row: its locator (tag, id, name, owner, category, type, description; the arrays are
     * not read) and its property, none when property is null or empty (an empty value for a
     * null value). 0 or -12. */
    int add(const VX_LOCATORINFO& locator, const char* property, const char* value);
    /* The records, each owning its arrays, moved into *out. 0 or -12 (nothing moved). */
    int take(std::vector<VX_LOCATORINFO>* out);

  private:
    struct Property {
        std::string name, value;
    };
    int attach();
    std::vector<VX_LOCATORINFO> records_;
    std::vector<Property> pending_;
};

void db_locator_free_all(std::vector<VX_LOCATORINFO>* list);

/* The records of *found into a malloc'd array *list of *count (null and 0 for none), *found
 * emptied. 0; -12 with every record released. */
int db_locator_hand_out(std::vector<VX_LOCATORINFO>* found, VX_LOCATORINFO** list,
                        int32_t* count);

/* The owner and bare name of "owner.name" (split at the last point), or of a bare name of the
 * connection's user (DB_instance_get_current_user). 0; -275 for an empty name or a part of
 * more than 31 characters; the user look-up's failure. */
int db_locator_name_parts(DB_CONTEXT* ctx, const char* name, std::string* owner,
                          std::string* bare);

/* ---- the library's part ---- */

/* The locators a read takes: one by name (owner and bare name), one by id, or those under a
 * caller's condition (its leading "where" skipped; empty for every locator). */
struct DbLocatorPick {
    enum Kind { kByName, kById, kWhere } kind;
    const char* owner;
    const char* name;
    int32_t id;
    const char* condition;
};
/* The picked locators into *found, by locator id, each record's properties in record order
 * (each owning its arrays; none on a failure). 0 or the code. */
int db_locator_select(DB_CONTEXT* ctx, const DbLocatorPick& pick,
                      std::vector<VX_LOCATORINFO>* found);
/* The locator l and its properties (ids, names and values of l.num_properties) written: a new
 * one, or the stored one of l's id changed (update). 0, -276 a locator of that name, or the
 * code. */
int db_locator_write(DB_CONTEXT* ctx, bool update, const VX_LOCATORINFO& l, const int32_t* ids,
                     char** names, char** values);
/* The registrations whose tables link the locator id and no other. */
int db_locator_unregistered(DB_CONTEXT* ctx, int32_t id, std::vector<int32_t>* out);
/* The stored locator of that id (stored: its record) deleted with its properties and links. */
int db_locator_delete_stored(DB_CONTEXT* ctx, int32_t id, const VX_LOCATORINFO& stored);
/* The links to the locator id into *count. */
int db_locator_count_links(DB_CONTEXT* ctx, int32_t id, int32_t* count);

#endif /* DB_COMMON_DBLOCATOR_ROWS_H */
