/*
 * db/common/dbdatasource.h
 *    The data source a client names when it opens an instance: a libpq connection string
 *    (keyword=value pairs or a URI), or a plain host name, read into connection settings.
 *
 * INTERFACE ROUTINES
 *    db_data_source_settings       - appends the data source's settings to connection params
 *    db_data_source_keyword_allowed - whether a data source may set a libpq keyword
 *
 * NOTES
 *    A data source only chooses the server (host, port, database, service, timeouts, TLS and
 *    keepalives); the login, the password file and the application name are the library's
 *    own, so a data source setting any other keyword is refused rather than let it override
 *    them.
 */
#ifndef DB_COMMON_DBDATASOURCE_H
#define DB_COMMON_DBDATASOURCE_H

#include <string>

#include "db/common/dbpq.h"

/* Appends the settings of text to params, in its order (null or empty text: none; text with
 * neither '=' nor "://": the host). False with the reason in *fault for a text libpq cannot
 * read or one that sets a keyword a data source may not set; params may then hold the
 * settings read before the refused one. */
bool db_data_source_settings(const char* text, DbConnectParams* params, std::string* fault);

/* Whether a data source may set the libpq keyword. */
bool db_data_source_keyword_allowed(const char* keyword);

#endif /* DB_COMMON_DBDATASOURCE_H */
