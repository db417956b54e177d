-- sref_util: the spatial references.
-- Specification: the package's schema, its record type, the sequence new srids are drawn from,
-- its release and the signatures of its procedures; the body file (sref_util.spb) holds what
-- they do.
--
-- Every change of the spatial references table runs under the package's lock: a transaction
-- advisory lock of the srid class in the instance's key, taken without waiting (55P03, which
-- the caller reads as a busy lock, -49, when another connection holds it) and held until the
-- caller's transaction ends. Under it the caller looks for an equal reference once more and
-- takes the next srid, so two connections never take one srid nor store one reference twice.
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

-- New srids of the layer path: first value 1, raised to the table's largest srid before each
-- draw (next_srid), so that rows stored by other paths are never drawn again.
CREATE SEQUENCE @ADMIN@_sref_util.srid_sequence AS integer START 1 MINVALUE 1
    MAXVALUE 2147483647 NO CYCLE;

CREATE FUNCTION @ADMIN@_sref_util.c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE
    AS 'SELECT 1001';

CREATE FUNCTION @ADMIN@_sref_util.lock_spatial_references() RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body sref_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_sref_util.next_srid() RETURNS integer LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body sref_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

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
/
