-- locator_util: the locators and their property rows.
-- Specification: the package's schema, its record types, its release and the signatures of
-- its procedures. Each procedure answers here that the package body is not loaded; the body
-- file (locator_util.spb) replaces them.
DROP SCHEMA IF EXISTS @ADMIN@_locator_util CASCADE;
CREATE SCHEMA @ADMIN@_locator_util;

CREATE TYPE @ADMIN@_locator_util.locator_record_t AS (
    locator_id integer,
    name varchar(32),
    owner varchar(32),
    category varchar(32),
    type integer,
    description varchar(64)
);

CREATE FUNCTION @ADMIN@_locator_util.c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE
    AS 'SELECT 1005';

CREATE FUNCTION @ADMIN@_locator_util.insert_locator(locator @ADMIN@_locator_util.locator_record_t, num_properties integer, record_id_list integer[], property_list varchar[], value_list varchar[]) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body locator_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_locator_util.update_locator(locator @ADMIN@_locator_util.locator_record_t, num_properties integer, record_id_list integer[], property_list varchar[], value_list varchar[]) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body locator_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_locator_util.delete_locator(locator_id integer) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body locator_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;
/
