-- metadata_util: the metadata records.
-- Specification: the package's schema, its record types, its release and the signatures of
-- its procedures. Each procedure answers here that the package body is not loaded; the body
-- file (metadata_util.spb) replaces them.
DROP SCHEMA IF EXISTS @ADMIN@_metadata_util CASCADE;
CREATE SCHEMA @ADMIN@_metadata_util;

CREATE TYPE @ADMIN@_metadata_util.metadata_record_t AS (
    record_id integer,
    object_name varchar(32),
    object_owner varchar(32),
    object_type integer,
    class_name varchar(32),
    property varchar(32),
    prop_value varchar(255),
    description varchar(65),
    creation_date timestamp(0)
);

CREATE FUNCTION @ADMIN@_metadata_util.c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE
    AS 'SELECT 1003';

-- the object type of a record that belongs to a table
CREATE FUNCTION @ADMIN@_metadata_util.c_metadata_object_type_table() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 1';

CREATE FUNCTION @ADMIN@_metadata_util.insert_metadata(metadata @ADMIN@_metadata_util.metadata_record_t[]) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body metadata_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_metadata_util.update_metadata(metadata @ADMIN@_metadata_util.metadata_record_t) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body metadata_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_metadata_util.delete_metadata(record_list integer[]) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body metadata_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;
/
