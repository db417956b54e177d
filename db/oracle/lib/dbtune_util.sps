-- dbtune_util: the writes of the DBTUNE table. Each one is the administrator's only
-- (@ADMIN@_zyl_util.is_admin()); anyone else is refused with -25 and the table is not touched.
--
--   insert_dbtune(key, param_name, config_str)  one row; the keyword and the name as given
--                                               (the library upper-cases them), a NULL value
--                                               stored as the empty text; a row of the same
--                                               keyword and name is replaced
--   delete_dbtune(key, param_name)              the rows of that keyword and name, both
--                                               compared upper-cased
--   truncate_dbtune()                           every row; a missing table raises 42P01
--                                               (the second DBMS's 942)
DROP SCHEMA IF EXISTS @ADMIN@_dbtune_util CASCADE;
CREATE SCHEMA @ADMIN@_dbtune_util;

CREATE FUNCTION @ADMIN@_dbtune_util.c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE
    AS 'SELECT 1000';

CREATE FUNCTION @ADMIN@_dbtune_util.insert_dbtune(key varchar, param_name varchar,
                                                  config_str varchar)
    RETURNS void LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body dbtune_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_dbtune_util.delete_dbtune(key varchar, param_name varchar)
    RETURNS void LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body dbtune_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;

CREATE FUNCTION @ADMIN@_dbtune_util.truncate_dbtune()
    RETURNS void LANGUAGE plpgsql AS $body$
BEGIN
    RAISE EXCEPTION 'package body dbtune_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;
/
