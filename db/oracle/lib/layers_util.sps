-- layers_util: the layers, their geometry columns and their spatial references.
-- Specification: the package's schema, its record types, its release and the signatures of
-- its procedures. Each procedure answers here that the package body is not loaded; the body
-- file (layers_util.spb) replaces them.
DROP SCHEMA IF EXISTS @ADMIN@_layers_util CASCADE;
CREATE SCHEMA @ADMIN@_layers_util;

CREATE DOMAIN @ADMIN@_layers_util.layer_id_t AS integer;

CREATE TYPE @ADMIN@_layers_util.layer_record_t AS (
    layer_id integer,
    description varchar(65),
    database_name varchar(32),
    owner varchar(32),
    table_name varchar(160),
    spatial_column varchar(32),
    eflags integer,
    layer_mask integer,
    gsize1 double precision,
    gsize2 double precision,
    gsize3 double precision,
    minx double precision,
    miny double precision,
    maxx double precision,
    maxy double precision,
    cdate integer,
    layer_config varchar(32),
    optimal_array_size integer,
    stats_date integer,
    minimum_id integer,
    srid integer,
    base_layer_id integer
);

CREATE TYPE @ADMIN@_layers_util.geocol_record_t AS (
    f_table_catalog varchar(32),
    f_table_schema varchar(32),
    f_table_name varchar(160),
    f_geometry_column varchar(32),
    g_table_catalog varchar(32),
    g_table_schema varchar(32),
    g_table_name varchar(160),
    storage_type integer,
    geometry_type integer,
    coord_dimension integer,
    max_ppr integer,
    srid integer
);

CREATE TYPE @ADMIN@_layers_util.spatial_record_t AS (
    srid integer,
    falsex double precision,
    falsey double precision,
    xyunits double precision,
    falsez double precision,
    zunits double precision,
    falsem double precision,
    munits double precision,
    srtext varchar(1024)
);

CREATE FUNCTION @ADMIN@_layers_util.c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE
    AS 'SELECT 1005';

CREATE FUNCTION @ADMIN@_layers_util.insert_layer(layer @ADMIN@_layers_util.layer_record_t, gcol @ADMIN@_layers_util.geocol_record_t, g_table_name varchar) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body layers_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_layers_util.delete_layer(layer_id integer) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body layers_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_layers_util.update_layer(layer @ADMIN@_layers_util.layer_record_t) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body layers_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_layers_util.update_spatial_references(layer_id integer, srtext varchar) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body layers_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_layers_util.update_layer_srid(layer_id integer, srid integer) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body layers_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_layers_util.update_layer_extent(layer_id @ADMIN@_layers_util.layer_id_t, minx double precision, miny double precision, maxx double precision, maxy double precision) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body layers_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_layers_util.change_layer_table_name(table_name varchar, layer_id integer) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body layers_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_layers_util.lock_spatial_ref() RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body layers_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_layers_util.insert_spatial_ref(spatial @ADMIN@_layers_util.spatial_record_t) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body layers_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;
/
