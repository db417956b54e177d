-- version_user_ddl: what the triggers of a registered table's multiversion view call in the
-- user's own rights.
-- Specification: the package's schema, its release and the signatures of its procedures. Each
-- procedure answers here that the package body is not loaded; the body file
-- (version_user_ddl.spb) replaces them.
DROP SCHEMA IF EXISTS @ADMIN@_version_user_ddl CASCADE;
CREATE SCHEMA @ADMIN@_version_user_ddl;

CREATE FUNCTION @ADMIN@_version_user_ddl.c_package_release() RETURNS integer LANGUAGE sql
    IMMUTABLE AS 'SELECT 1003';

-- The next row id of registered table registration_id of owner.
CREATE FUNCTION @ADMIN@_version_user_ddl.next_row_id(owner varchar, registration_id integer)
    RETURNS integer LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body version_user_ddl is not loaded' USING ERRCODE = 'P0001';
END
$body$;
/
