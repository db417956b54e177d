-- version_util: the state tree, its lineages and the named versions.
-- Specification: the package's schema, its record types, its release and the signatures of
-- its procedures. Each procedure answers here that the package body is not loaded; the body
-- file (version_util.spb) replaces them.
--
-- Rules (the same as the first library's state and version procedures): a login changes only
-- its own states and versions unless it is the administrator (-25); the state of a public
-- version may be moved by anyone; the administrator's DEFAULT version can be neither deleted
-- nor renamed (-25). Owners are stored upper-cased, times in UTC.
DROP SCHEMA IF EXISTS @ADMIN@_version_util CASCADE;
CREATE SCHEMA @ADMIN@_version_util;

CREATE TYPE @ADMIN@_version_util.version_record_t AS (
    name varchar(64),
    owner varchar(32),
    version_id integer,
    status integer,
    state_id integer,
    description varchar(65),
    parent_name varchar(64),
    parent_owner varchar(32),
    parent_version_id integer
);

CREATE TYPE @ADMIN@_version_util.state_id_t AS (state_id integer);

CREATE FUNCTION @ADMIN@_version_util.c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE
    AS 'SELECT 1029';

CREATE FUNCTION @ADMIN@_version_util.insert_state(parent_state_id integer, open_or_closed integer)
    RETURNS integer LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_version_util.open_state(state_id integer) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_version_util.close_state(state_id integer) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_version_util.delete_states(state_list integer[]) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_version_util.trim_state(high_state_id integer, low_state_id integer)
    RETURNS void LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_version_util.range_delete_ok(start_id integer, end_id integer)
    RETURNS void LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_version_util.insert_version(name varchar, version_id integer,
    status integer, state_id integer, description varchar, parent_name varchar,
    parent_owner varchar, parent_version_id integer, name_rule integer)
    RETURNS varchar LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_version_util.update_version(name varchar, owner varchar, status integer,
    description varchar) RETURNS void LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_version_util.change_version_state(name varchar, old_state_id integer,
    new_state_id integer) RETURNS void LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_version_util.rename_version(owner varchar, old_name varchar,
    new_name varchar) RETURNS void LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_version_util.delete_version(name varchar) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_version_util.flag_mvtable_modified(registration_id integer,
    state_id integer) RETURNS void LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_version_util.current_state() RETURNS integer LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_version_util.current_version_writable() RETURNS integer
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;
/
