-- pinfo_util: the process information of the shared server state: one row per live server
-- connection, its connection id and the liveness lock that marks it alive.
-- Specification: the package's schema, its record type, its release and constants and the
-- signatures of its procedures. Each procedure answers here that the package body is not
-- loaded; the body file (pinfo_util.spb) replaces them.
--
-- Liveness: a connection is alive while a session holds the session-level advisory lock of its
-- id in the instance's key space (connection_key: the admin schema's oid in the high word, the
-- id in the low one), which get_zyl_id takes for the session it hands the id to. The database
-- frees the lock when the session ends, so a crashed server's connection is dead at once; its
-- rows stay until a purge logs it off. The asking session counts as ending: logoff and the
-- purge treat a connection whose lock only the caller holds as dead, as a logoff trigger
-- would the connections of the session that is ending.
--
-- Every change of a connection's rows takes the transaction-level advisory lock (90101, id)
-- first, so a registration and a logoff of one id run one after the other, and a logoff looks
-- at the liveness lock again once it has it.
DROP SCHEMA IF EXISTS @ADMIN@_pinfo_util CASCADE;
CREATE SCHEMA @ADMIN@_pinfo_util;

-- What a process-statistics write changes: the connection id and its eight counters.
CREATE TYPE @ADMIN@_pinfo_util.pinfo_record_t AS (
    zyl_id integer,
    rcount integer,
    wcount integer,
    opcount integer,
    numlocks integer,
    fb_partial integer,
    fb_count integer,
    fb_fcount integer,
    fb_kbytes integer
);

CREATE FUNCTION @ADMIN@_pinfo_util.c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE
    AS 'SELECT 1003';

-- The direct-connect mark of a process row ('Y'; any other connection has 'F').
CREATE FUNCTION @ADMIN@_pinfo_util.c_is_direct_connection() RETURNS varchar LANGUAGE sql
    IMMUTABLE AS $body$SELECT 'Y'::varchar$body$;

-- The key of connection zyl_id's liveness lock (the library's db_server_key_sql).
CREATE FUNCTION @ADMIN@_pinfo_util.connection_key(zyl_id integer) RETURNS bigint
    LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $body$
SELECT (CASE WHEN zyl_ks.o >= 2147483648 THEN zyl_ks.o - 4294967296 ELSE zyl_ks.o END)
       * 4294967296 + (CAST(zyl_id AS bigint) & 4294967295)
FROM (SELECT CAST(CAST(CAST('@ADMIN@' AS pg_catalog.regnamespace) AS pg_catalog.oid) AS bigint)
      AS o) zyl_ks
$body$;

-- One pass over pg_locks for connection zyl_id: the ids whose liveness lock the caller holds
-- (mine), and whether another backend of this database holds zyl_id's (elsewhere). pg_locks
-- is read whole for every call (the lock table of the whole cluster), so every writer reads it
-- once at most.
CREATE FUNCTION @ADMIN@_pinfo_util.key_scan(zyl_id integer, OUT mine integer[],
    OUT elsewhere boolean) LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $body$
SELECT coalesce(array_agg(CAST(CAST(k.objid AS bigint) AS integer))
                    FILTER (WHERE k.pid = pg_catalog.pg_backend_pid()), '{}'),
       coalesce(bool_or(k.pid <> pg_catalog.pg_backend_pid()
                        AND k.objid = CAST(zyl_id AS pg_catalog.oid)), false)
FROM pg_catalog.pg_locks k
WHERE k.locktype = 'advisory' AND k.granted AND k.objsubid = 1
  AND k.database = (SELECT zyl_db.oid FROM pg_catalog.pg_database zyl_db
                    WHERE zyl_db.datname = pg_catalog.current_database())
  AND k.classid = CAST(CAST('@ADMIN@' AS pg_catalog.regnamespace) AS pg_catalog.oid)
  AND CAST(k.objid AS bigint) < 2147483648
$body$;

-- Registers connection zyl_id for the calling session (the process row with the current time
-- in UTC, zero counters and the session's login), holding its liveness lock.
CREATE FUNCTION @ADMIN@_pinfo_util.insert_pinfo(zyl_id integer, server_id integer,
    direct_connect varchar) RETURNS void LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body pinfo_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

-- Writes the counters of pinfo into its connection's row.
CREATE FUNCTION @ADMIN@_pinfo_util.update_pinfo(pinfo @ADMIN@_pinfo_util.pinfo_record_t)
    RETURNS void LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body pinfo_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

-- Removes connection zyl_id: its lock rows and its process row.
CREATE FUNCTION @ADMIN@_pinfo_util.delete_pinfo(zyl_id integer) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body pinfo_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

-- A new connection id whose liveness lock the calling session then holds.
CREATE FUNCTION @ADMIN@_pinfo_util.get_zyl_id() RETURNS integer LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body pinfo_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

-- Logs a dead connection off: its process row and lock rows go.
CREATE FUNCTION @ADMIN@_pinfo_util.logoff(zyl_id integer, direct_connect varchar) RETURNS void
    LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body pinfo_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

-- Settles one start token taken from the start-up tokens table.
CREATE FUNCTION @ADMIN@_pinfo_util.cleanup(start_token varchar) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body pinfo_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;
/
