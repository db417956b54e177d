-- zyl_util: what every package of the instance shares. A specification only: it has no body.
--
-- Result codes. Each is an IMMUTABLE function of the code's name in lower case,
-- @ADMIN@_zyl_util.vx_success() (0), @ADMIN@_zyl_util.vx_lock_conflict() (-49), ..., the numbers of
-- the interface's result codes.
--
-- Refusals. A procedure refuses with a result code n (-1 to -998, or -1000 to -1099) and a text:
--     PERFORM @ADMIN@_zyl_util.refuse(n, 'text');
-- which raises SQLSTATE ZYnnn (n = -1 to -998: ZY001 to ZY998) or ZYAnn (n = -1000 to -1099:
-- ZYA00 to ZYA99). The package call of the database library answers the caller n, with the
-- text as the second message and native code 0. Any other n raises SQLSTATE 22023, which the
-- caller gets as -51. A body that is not written yet refuses every call with -1008:
--     PERFORM @ADMIN@_zyl_util.refuse(@ADMIN@_zyl_util.vx_dbms_not_supported(),
--                                     '<package>.<procedure>: DBMS does NOT support this function');
-- A refusal undoes what the call did: the package call runs under its own savepoint.
--
-- The administrator. @ADMIN@_zyl_util.is_admin() is true when the session's login is the
-- administrator: the admin schema's name or ZYL (any case), or the login that owns the admin
-- schema. Catalogue writes that only the administrator may make test it on session_user,
-- which a SECURITY DEFINER function keeps as the caller.
DROP SCHEMA IF EXISTS @ADMIN@_zyl_util CASCADE;
CREATE SCHEMA @ADMIN@_zyl_util;

CREATE FUNCTION @ADMIN@_zyl_util.c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE
    AS 'SELECT 1012';

CREATE FUNCTION @ADMIN@_zyl_util.vx_success() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 0';
CREATE FUNCTION @ADMIN@_zyl_util.vx_out_of_svmem() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -12';
CREATE FUNCTION @ADMIN@_zyl_util.vx_no_access() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -15';
CREATE FUNCTION @ADMIN@_zyl_util.vx_layer_exists() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -19';
CREATE FUNCTION @ADMIN@_zyl_util.vx_layer_not_found() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -20';
CREATE FUNCTION @ADMIN@_zyl_util.vx_no_permissions() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -25';
CREATE FUNCTION @ADMIN@_zyl_util.vx_invalid_layer_number() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -28';
CREATE FUNCTION @ADMIN@_zyl_util.vx_table_not_found() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -37';
CREATE FUNCTION @ADMIN@_zyl_util.vx_lock_conflict() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -49';
CREATE FUNCTION @ADMIN@_zyl_util.vx_dbms_error() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -51';
CREATE FUNCTION @ADMIN@_zyl_util.vx_invalid_pointer() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -65';
CREATE FUNCTION @ADMIN@_zyl_util.vx_invalid_param_value() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -66';
CREATE FUNCTION @ADMIN@_zyl_util.vx_invalid_layer_keyword() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -87';
CREATE FUNCTION @ADMIN@_zyl_util.vx_version_not_found() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -126';
CREATE FUNCTION @ADMIN@_zyl_util.vx_invalid_spatial_column() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -161';
CREATE FUNCTION @ADMIN@_zyl_util.vx_invalid_version_name() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -171';
CREATE FUNCTION @ADMIN@_zyl_util.vx_state_not_found() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -172';
CREATE FUNCTION @ADMIN@_zyl_util.vx_state_changed() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -174';
CREATE FUNCTION @ADMIN@_zyl_util.vx_state_has_children() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -175';
CREATE FUNCTION @ADMIN@_zyl_util.vx_parent_state_not_closed() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -176';
CREATE FUNCTION @ADMIN@_zyl_util.vx_version_exists() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -177';
CREATE FUNCTION @ADMIN@_zyl_util.vx_table_not_multiversion() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -178';
CREATE FUNCTION @ADMIN@_zyl_util.vx_state_used_by_version() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -179';
CREATE FUNCTION @ADMIN@_zyl_util.vx_invalid_state_id() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -181';
CREATE FUNCTION @ADMIN@_zyl_util.vx_too_many_states() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -184';
CREATE FUNCTION @ADMIN@_zyl_util.vx_same_state() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -185';
CREATE FUNCTION @ADMIN@_zyl_util.vx_different_state_branches() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -190';
CREATE FUNCTION @ADMIN@_zyl_util.vx_state_in_use() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -191';
CREATE FUNCTION @ADMIN@_zyl_util.vx_raster_column_exists() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -194';
CREATE FUNCTION @ADMIN@_zyl_util.vx_table_registered() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -218';
CREATE FUNCTION @ADMIN@_zyl_util.vx_invalid_registration_id() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -219';
CREATE FUNCTION @ADMIN@_zyl_util.vx_table_not_registered() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -220';
CREATE FUNCTION @ADMIN@_zyl_util.vx_raster_column_not_found() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -226';
CREATE FUNCTION @ADMIN@_zyl_util.vx_raster_column_out_of_range() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -227';
CREATE FUNCTION @ADMIN@_zyl_util.vx_spatialref_exists() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -254';
CREATE FUNCTION @ADMIN@_zyl_util.vx_spatialref_not_found() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -255';
CREATE FUNCTION @ADMIN@_zyl_util.vx_spatialref_in_use() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -256';
CREATE FUNCTION @ADMIN@_zyl_util.vx_metadata_record_not_found() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -267';
CREATE FUNCTION @ADMIN@_zyl_util.vx_locator_not_found() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -275';
CREATE FUNCTION @ADMIN@_zyl_util.vx_locator_exists() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -276';
CREATE FUNCTION @ADMIN@_zyl_util.vx_version_has_children() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -285';
CREATE FUNCTION @ADMIN@_zyl_util.vx_invalid_version_id() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -298';
CREATE FUNCTION @ADMIN@_zyl_util.vx_invalid_identifier() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -322';
CREATE FUNCTION @ADMIN@_zyl_util.vx_dbms_not_supported() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT -1008';

CREATE FUNCTION @ADMIN@_zyl_util.refusal_state(code integer) RETURNS text LANGUAGE sql IMMUTABLE
    AS $body$
SELECT CASE
    WHEN code BETWEEN -998 AND -1 THEN 'ZY' || pg_catalog.lpad((-code)::text, 3, '0')
    WHEN code BETWEEN -1099 AND -1000 THEN 'ZYA' || pg_catalog.lpad((-code - 1000)::text, 2, '0')
END
$body$;

CREATE FUNCTION @ADMIN@_zyl_util.refuse(code integer, message text) RETURNS void LANGUAGE plpgsql
    SET search_path = pg_catalog, pg_temp
    AS $body$
DECLARE
    state text := @ADMIN@_zyl_util.refusal_state(code);
BEGIN
    IF state IS NULL THEN
        RAISE EXCEPTION 'no refusal has the code %', code USING ERRCODE = '22023';
    END IF;
    RAISE EXCEPTION USING MESSAGE = coalesce(message, ''), ERRCODE = state;
END
$body$;

-- PL/pgSQL, not SQL: the owner tests of many requests ask it, and an SQL function with a SET
-- clause is planned again at each call, where PL/pgSQL keeps its plan for the session.
CREATE FUNCTION @ADMIN@_zyl_util.is_admin() RETURNS boolean LANGUAGE plpgsql STABLE
    SET search_path = pg_catalog, pg_temp
    AS $body$
BEGIN
    RETURN upper(session_user) IN (upper('@ADMIN@'), 'ZYL')
        OR EXISTS (SELECT 1 FROM pg_catalog.pg_namespace n JOIN pg_catalog.pg_roles r
                   ON r.oid = n.nspowner WHERE n.nspname = '@ADMIN@' AND r.rolname = session_user);
END
$body$;
/
