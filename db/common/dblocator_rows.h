/*
 * db/common/dblocator_rows.h
 *    What both database libraries keep alike of locator reads: the records gathered from rows
 *    of a locator joined with its properties, and the release of a record's property arrays.
 *
 * INTERFACE ROUTINES
 *    DB_locator_free_properties, DB_locator_free_info_list (db/interface/dblocator_io.h)
 *    DbLocatorRows          - records gathered row by row, each with its property arrays
 *    db_locator_free_all    - the records of a vector released with their arrays
 *    db_locator_name_parts  - the owner and name a client's locator name gives
 *    db_locator_hand_out    - records as the malloc'd array a list hands to its caller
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

#endif /* DB_COMMON_DBLOCATOR_ROWS_H */
