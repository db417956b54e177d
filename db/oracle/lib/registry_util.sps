-- registry_util: the table registry: registrations of business tables.
-- Specification: the package's schema, its record type, its release and the signatures of
-- its procedures. Each procedure answers here that the package body is not loaded; the body
-- file (registry_util.spb) replaces them.
--
-- Rules (the same as the first library's registry procedures): a login registers only its
-- own tables and changes only its own registrations unless it is the administrator (-25); a
-- registration id, or an owner's table, registered twice is refused (-218). An update, a
-- delete or a rename of an id that is not registered changes nothing. A deleted
-- registration's marks in mvtables_modified go with it.
DROP SCHEMA IF EXISTS @ADMIN@_registry_util CASCADE;
CREATE SCHEMA @ADMIN@_registry_util;

CREATE TYPE @ADMIN@_registry_util.registration_record_t AS (
    registration_id integer,
    table_name varchar(160),
    owner varchar(32),
    rowid_column varchar(32),
    description varchar(65),
    object_flags integer,
    registration_date integer,
    config_keyword varchar(32),
    minimum_id integer,
    imv_view_name varchar(32)
);

CREATE FUNCTION @ADMIN@_registry_util.c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE
    AS 'SELECT 1006';

CREATE FUNCTION @ADMIN@_registry_util.insert_registration(registration @ADMIN@_registry_util.registration_record_t) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body registry_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_registry_util.update_registration(registration @ADMIN@_registry_util.registration_record_t) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body registry_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_registry_util.delete_registration(registration_id integer) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body registry_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_registry_util.change_registration_table_name(table_name varchar, registration_id integer) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body registry_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_registry_util.clear_registration_modified(registration_id integer) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body registry_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;
/
