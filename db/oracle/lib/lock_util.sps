-- lock_util: the layer, state, table and object locks of the shared server state.
-- Specification: the package's schema, its record types, its release and the signatures of
-- its procedures. Each procedure answers here that the package body is not loaded; the body
-- file (lock_util.spb) replaces them.
--
-- Rules (the same as the first library's lock procedures): a request conflicts with a lock of
-- another connection on the same object when either is exclusive ('E'), layer areas only when
-- they overlap or either covers the whole layer; an exclusive tree lock ('X') conflicts with
-- every state lock. A connection's own lock of the same kind on the object is replaced. A
-- conflict refuses the request with -49 and leaves everything as it was; a delete of a lock
-- that is not there refuses with -48. A conflicting lock of a connection that is no longer
-- alive does not count: that connection is logged off (pinfo_util.logoff), so its rows go.
DROP SCHEMA IF EXISTS @ADMIN@_lock_util CASCADE;
CREATE SCHEMA @ADMIN@_lock_util;

CREATE TYPE @ADMIN@_lock_util.layer_lock_t AS (
    zyl_id integer,
    layer_id integer,
    autolock varchar(1),
    lock_type varchar(1),
    minx integer,
    miny integer,
    maxx integer,
    maxy integer
);

CREATE TYPE @ADMIN@_lock_util.state_lock_t AS (
    zyl_id integer,
    state_id integer,
    autolock varchar(1),
    lock_type varchar(1)
);

CREATE TYPE @ADMIN@_lock_util.table_lock_t AS (
    zyl_id integer,
    registration_id integer,
    lock_type varchar(1)
);

CREATE TYPE @ADMIN@_lock_util.object_lock_t AS (
    zyl_id integer,
    object_id integer,
    object_type integer,
    application_id integer,
    autolock varchar(1),
    lock_type varchar(1)
);

CREATE FUNCTION @ADMIN@_lock_util.c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE
    AS 'SELECT 1000';

CREATE FUNCTION @ADMIN@_lock_util.add_layer_lock(layer_lock @ADMIN@_lock_util.layer_lock_t) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body lock_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_lock_util.modify_layer_lock(layer_lock @ADMIN@_lock_util.layer_lock_t) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body lock_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_lock_util.delete_layer_lock(zyl_id integer, layer_id integer, autolock varchar) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body lock_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_lock_util.delete_layer_locks_by_zyl_id(zyl_id integer) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body lock_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_lock_util.add_state_lock(state_lock @ADMIN@_lock_util.state_lock_t) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body lock_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_lock_util.delete_state_lock(zyl_id integer, state_id integer, autolock varchar) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body lock_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_lock_util.delete_state_locks_by_zyl_id(zyl_id integer) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body lock_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_lock_util.add_table_lock(table_lock @ADMIN@_lock_util.table_lock_t) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body lock_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_lock_util.delete_table_lock(zyl_id integer, registration_id integer) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body lock_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_lock_util.delete_table_locks_by_zyl_id(zyl_id integer) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body lock_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_lock_util.add_object_lock(object_lock @ADMIN@_lock_util.object_lock_t) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body lock_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_lock_util.delete_object_lock(object_lock @ADMIN@_lock_util.object_lock_t) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body lock_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_lock_util.delete_object_locks_by_zyl_id(zyl_id integer) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body lock_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;
/
