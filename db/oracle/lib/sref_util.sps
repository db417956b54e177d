-- sref_util: the spatial references.
-- Specification: the package's schema, its record types, its release and the signatures of
-- its procedures. Each procedure answers here that the package body is not loaded; the body
-- file (sref_util.spb) replaces them.
DROP SCHEMA IF EXISTS @ADMIN@_sref_util CASCADE;
CREATE SCHEMA @ADMIN@_sref_util;

CREATE TYPE @ADMIN@_sref_util.sref_record_t AS (
    srid integer,
    description varchar(64),
    auth_name varchar(256),
    auth_srid integer,
    falsex double precision,
    falsey double precision,
    xyunits double precision,
    falsez double precision,
    zunits double precision,
    falsem double precision,
    munits double precision,
    srtext varchar(1024)
);

CREATE FUNCTION @ADMIN@_sref_util.c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE
    AS 'SELECT 1001';

CREATE FUNCTION @ADMIN@_sref_util.insert_spatial_references(spatial @ADMIN@_sref_util.sref_record_t) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body sref_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_sref_util.alter_spatial_references(spatial @ADMIN@_sref_util.sref_record_t) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body sref_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_sref_util.delete_spatial_references(sref_id integer) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body sref_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_sref_util.lock_spatial_references() RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body sref_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;
/
