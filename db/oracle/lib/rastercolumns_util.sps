-- rastercolumns_util: the raster columns.
-- Specification: the package's schema, its record types, its release and the signatures of
-- its procedures. Each procedure answers here that the package body is not loaded; the body
-- file (rastercolumns_util.spb) replaces them.
DROP SCHEMA IF EXISTS @ADMIN@_rastercolumns_util CASCADE;
CREATE SCHEMA @ADMIN@_rastercolumns_util;

CREATE TYPE @ADMIN@_rastercolumns_util.rastercolumn_record_t AS (
    rastercolumn_id integer,
    description varchar(65),
    database_name varchar(32),
    owner varchar(32),
    table_name varchar(160),
    raster_column varchar(32),
    cdate integer,
    config_keyword varchar(32),
    minimum_id integer,
    base_rastercolumn_id integer,
    rastercolumn_mask integer,
    srid integer
);

CREATE FUNCTION @ADMIN@_rastercolumns_util.c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE
    AS 'SELECT 1002';

CREATE FUNCTION @ADMIN@_rastercolumns_util.insert_rastercolumn(rastercolumn @ADMIN@_rastercolumns_util.rastercolumn_record_t) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body rastercolumns_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_rastercolumns_util.update_rastercolumn(rastercolumn @ADMIN@_rastercolumns_util.rastercolumn_record_t) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body rastercolumns_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_rastercolumns_util.delete_rastercolumn(rastercolumn_id integer) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body rastercolumns_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_rastercolumns_util.rename_rastercolumn(table_name varchar, rastercolumn_id integer) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body rastercolumns_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;
/
