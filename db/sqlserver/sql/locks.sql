-- db/sqlserver/sql/locks.sql
--    Process information, layer, state, table and object locks, and the modification times of
--    watched system tables. Placeholders and object markers as in catalogue.sql, and:
--       {{ALIVE(p)}}                 the connection of process_information row p is alive
--       {{NOT_CONNECTION_OWNER(id)}} connection id is alive and belongs to another login, and
--                                    the login is not the administrator
--       {{HOLDS_SERVER_LOCK(id)}}    this session holds the liveness lock of connection id
--       {{SERVER_KEY(id)}}           the key (a bigint) of the liveness lock of connection id
--       {{DRAW_CONNECTION(var)}}     a new connection id into var, whose liveness lock this
--                                    session then holds (ids whose key is held elsewhere passed)
--       {{LOGIN}}                    the login as stored in process_information.owner
--       {{CLASS_LAYER}}, {{CLASS_STATE}}, {{CLASS_TABLE}}, {{CLASS_OBJECT}}
--                                    the first key of each kind of advisory lock
--
-- Liveness: ZYL_pinfo_def_insert takes the session-level advisory lock SERVER_KEY(zyl_id) in
-- the session that registers and records that session's backend pid as spid. The key is the
-- 64-bit form with the admin schema's oid in its high word, so the connections of instances
-- sharing the database never meet. The connection is alive while that backend holds the lock in
-- this database; PostgreSQL releases it when the session ends, so a crashed server counts as
-- dead at once. Nobody can fake it for another backend.
--
-- Conflict test and insert are atomic: each lock request first takes a transaction-level
-- advisory lock on the object (for states: the whole tree shared, or exclusive for an 'X'
-- request, then the state), so concurrent requests for one object run one after the other, and
-- each statement of the later one sees what the earlier one committed. The request's own earlier
-- lock is replaced inside a subtransaction, so a refused request leaves it in place.

-- @object 12 ZYL_pinfo_def_insert
-- Registers connection zylidval for this session. An earlier registration of this session under
-- another id is replaced (its connection is gone). A row of the same id is settled by whose it
-- is: this session's own live registration is renewed in place (its locks stay, the connection
-- never ended); a dead connection's row goes with its locks before the new row is written; a
-- row of a live connection of another session is refused (55006), so a registration never takes
-- over a live connection's row, spid or locks.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_pinfo_def_insert(
    zylidval integer, serveridval integer, directconnectval varchar(1))
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
DECLARE
    old record;
BEGIN
    FOR old IN SELECT p.zyl_id FROM {{ADMIN}}.zyl_process_information p
               WHERE p.spid = pg_backend_pid() AND p.zyl_id <> zylidval LOOP
        PERFORM {{ADMIN}}.zyl_pinfo_def_delete(old.zyl_id);
    END LOOP;
    FOR attempt IN 1..3 LOOP
        SELECT p.zyl_id, p.spid INTO old FROM {{ADMIN}}.zyl_process_information p
        WHERE p.zyl_id = zylidval;
        IF FOUND THEN
            IF old.spid = pg_backend_pid() AND {{HOLDS_SERVER_LOCK(zylidval)}} THEN
                UPDATE {{ADMIN}}.zyl_process_information
                SET server_id = serveridval, start_time = now() AT TIME ZONE 'UTC', rcount = 0,
                    wcount = 0, opcount = 0, numlocks = 0, fb_partial = 0, fb_count = 0,
                    fb_fcount = 0, fb_kbytes = 0, owner = {{LOGIN}},
                    direct_connect = directconnectval
                WHERE zyl_id = zylidval;
                RETURN;
            END IF;
            IF {{ALIVE(old)}} THEN
                RAISE EXCEPTION 'Connection % is registered by another live session.',
                    zylidval USING ERRCODE = '55006';
            END IF;
            PERFORM {{ADMIN}}.zyl_pinfo_def_delete(zylidval);
        END IF;
        BEGIN
            INSERT INTO {{ADMIN}}.zyl_process_information (zyl_id, spid, server_id,
                start_time, rcount, wcount, opcount, numlocks, fb_partial, fb_count,
                fb_fcount, fb_kbytes, owner, direct_connect)
            VALUES (zylidval, pg_backend_pid(), serveridval, now() AT TIME ZONE 'UTC', 0, 0, 0,
                0, 0, 0, 0, 0, {{LOGIN}}, directconnectval);
            -- Session locks count their holds: take the liveness lock once only.
            IF NOT {{HOLDS_SERVER_LOCK(zylidval)}}
               AND NOT pg_try_advisory_lock({{SERVER_KEY(zylidval)}}) THEN
                RAISE EXCEPTION 'Connection % is held by another live session.', zylidval
                    USING ERRCODE = '55006';
            END IF;
            RETURN;
        EXCEPTION WHEN unique_violation THEN
            -- a concurrent registration of the same id: look at its row again
            NULL;
        END;
    END LOOP;
    RAISE EXCEPTION 'Connection % is being registered by another session.', zylidval
        USING ERRCODE = '55006';
END $$;

-- @object 12 ZYL_pinfo_def_update
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_pinfo_def_update(
    zylidval integer, rcountval integer, wcountval integer, opcountval integer,
    numlocksval integer, fb_partialval integer, fb_countval integer, fb_fcountval integer,
    fb_kbytesval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_process_information
    SET rcount = rcountval, wcount = wcountval, opcount = opcountval, numlocks = numlocksval,
        fb_partial = fb_partialval, fb_count = fb_countval, fb_fcount = fb_fcountval,
        fb_kbytes = fb_kbytesval
    WHERE zyl_id = zylidval;
END $$;

-- @object 12 ZYL_pinfo_def_delete
-- Removes a connection: its locks first, its process row last. Anyone may remove a connection
-- that is dead; a live one only its own login or the administrator.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_pinfo_def_delete(zylidval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_layer_locks WHERE zyl_id = zylidval;
    DELETE FROM {{ADMIN}}.zyl_state_locks WHERE zyl_id = zylidval;
    DELETE FROM {{ADMIN}}.zyl_table_locks WHERE zyl_id = zylidval;
    DELETE FROM {{ADMIN}}.zyl_object_locks WHERE zyl_id = zylidval;
    DELETE FROM {{ADMIN}}.zyl_process_information WHERE zyl_id = zylidval;
    IF {{HOLDS_SERVER_LOCK(zylidval)}} THEN
        PERFORM pg_advisory_unlock({{SERVER_KEY(zylidval)}});
    END IF;
END $$;

-- @object 12 ZYL_pinfo_cleanup
-- Empties the process-information and lock tables: for the administrator only.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_pinfo_cleanup(zylidval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF NOT {{IS_ADMIN}} THEN
        RAISE EXCEPTION 'Only the administrator may clear the process information.'
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_layer_locks;
    DELETE FROM {{ADMIN}}.zyl_state_locks;
    DELETE FROM {{ADMIN}}.zyl_table_locks;
    DELETE FROM {{ADMIN}}.zyl_object_locks;
    DELETE FROM {{ADMIN}}.zyl_process_information;
END $$;

-- @object 12 ZYL_purge_processes
-- Removes every registered connection that is not alive, and the registrations of the caller's
-- own backend; the table lock serialises concurrent purges and registrations.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_purge_processes()
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
DECLARE
    r record;
BEGIN
    LOCK TABLE {{ADMIN}}.zyl_process_information IN EXCLUSIVE MODE;
    FOR r IN SELECT p.zyl_id FROM {{ADMIN}}.zyl_process_information p
             WHERE p.spid = pg_backend_pid() OR NOT {{ALIVE(p)}} LOOP
        PERFORM {{ADMIN}}.zyl_pinfo_def_delete(r.zyl_id);
    END LOOP;
END $$;

-- @object 13 ZYL_layer_check_lock_conflicts
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_layer_check_lock_conflicts(
    zylidval integer, layeridval integer, autolockval varchar(1), locktypeval varchar(1),
    minxval integer, minyval integer, maxxval integer, maxyval integer,
    OUT lock_conflict integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
DECLARE
    r record;
BEGIN
    lock_conflict := 0;
    FOR r IN SELECT DISTINCT l.zyl_id FROM {{ADMIN}}.zyl_layer_locks l
             WHERE l.layer_id = layeridval
               AND (l.zyl_id <> zylidval OR l.autolock = autolockval)
               AND (l.lock_type = 'E' OR locktypeval = 'E')
               AND (l.minx IS NULL OR minxval IS NULL
                    OR (l.maxx >= minxval AND l.maxy >= minyval
                        AND maxxval >= l.minx AND maxyval >= l.miny)) LOOP
        IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_process_information p
                   WHERE p.zyl_id = r.zyl_id AND {{ALIVE(p)}}) THEN
            lock_conflict := 1;
            RETURN;
        END IF;
        PERFORM {{ADMIN}}.zyl_pinfo_def_delete(r.zyl_id);
    END LOOP;
END $$;

-- @object 13 ZYL_layer_lock_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_layer_lock_def_insert(
    zylidval integer, layeridval integer, autolockval varchar(1), locktypeval varchar(1),
    minxval integer, minyval integer, maxxval integer, maxyval integer,
    OUT return_status integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    PERFORM pg_advisory_xact_lock({{CLASS_LAYER}}, layeridval);
    BEGIN
        IF autolockval IS DISTINCT FROM 'Y' THEN
            DELETE FROM {{ADMIN}}.zyl_layer_locks
            WHERE zyl_id = zylidval AND layer_id = layeridval AND autolock = autolockval;
        END IF;
        IF (SELECT c.lock_conflict FROM {{ADMIN}}.zyl_layer_check_lock_conflicts(zylidval,
                layeridval, autolockval, locktypeval, minxval, minyval, maxxval, maxyval) c)
           = 1 THEN
            RAISE EXCEPTION USING ERRCODE = 'ZY049';
        END IF;
        INSERT INTO {{ADMIN}}.zyl_layer_locks (zyl_id, layer_id, autolock, lock_type, minx,
            miny, maxx, maxy)
        VALUES (zylidval, layeridval, autolockval, locktypeval, minxval, minyval, maxxval,
            maxyval);
        return_status := 0;
    EXCEPTION WHEN SQLSTATE 'ZY049' THEN
        return_status := -49;
    END;
END $$;

-- @object 13 ZYL_layer_lock_def_delete
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_layer_lock_def_delete(
    zylidval integer, layeridval integer, autolockval varchar(1), OUT return_status integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_layer_locks
    WHERE zyl_id = zylidval AND layer_id = layeridval AND autolock = autolockval;
    return_status := CASE WHEN FOUND THEN 0 ELSE -48 END;
END $$;

-- @object 13 ZYL_layer_lock_def_delete_user
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_layer_lock_def_delete_user(zylidval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_layer_locks WHERE zyl_id = zylidval;
END $$;

-- @object 13 ZYL_layer_lock_def_update
-- Replaces the connection's lock of the layer: -48 when it has none; -49 on a conflict, the old
-- lock then kept.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_layer_lock_def_update(
    zylidval integer, layeridval integer, autolockval varchar(1), locktypeval varchar(1),
    minxval integer, minyval integer, maxxval integer, maxyval integer,
    OUT return_status integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    PERFORM pg_advisory_xact_lock({{CLASS_LAYER}}, layeridval);
    BEGIN
        DELETE FROM {{ADMIN}}.zyl_layer_locks
        WHERE zyl_id = zylidval AND layer_id = layeridval AND autolock = autolockval;
        IF NOT FOUND THEN
            return_status := -48;
            RETURN;
        END IF;
        IF (SELECT c.lock_conflict FROM {{ADMIN}}.zyl_layer_check_lock_conflicts(zylidval,
                layeridval, autolockval, locktypeval, minxval, minyval, maxxval, maxyval) c)
           = 1 THEN
            RAISE EXCEPTION USING ERRCODE = 'ZY049';
        END IF;
        INSERT INTO {{ADMIN}}.zyl_layer_locks (zyl_id, layer_id, autolock, lock_type, minx,
            miny, maxx, maxy)
        VALUES (zylidval, layeridval, autolockval, locktypeval, minxval, minyval, maxxval,
            maxyval);
        return_status := 0;
    EXCEPTION WHEN SQLSTATE 'ZY049' THEN
        return_status := -49;
    END;
END $$;

-- @object 14 ZYL_state_check_lock_conflicts
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_state_check_lock_conflicts(
    zylidval integer, stateidval integer, autolockval varchar(1), locktypeval varchar(1),
    OUT lock_conflict integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
DECLARE
    r record;
BEGIN
    lock_conflict := 0;
    FOR r IN SELECT DISTINCT l.zyl_id FROM {{ADMIN}}.zyl_state_locks l
             WHERE (l.state_id = stateidval
                    AND (l.zyl_id <> zylidval OR l.autolock = autolockval)
                    AND (l.lock_type = 'E' OR locktypeval = 'E'))
                OR l.lock_type = 'X' OR locktypeval = 'X' LOOP
        IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_process_information p
                   WHERE p.zyl_id = r.zyl_id AND {{ALIVE(p)}}) THEN
            lock_conflict := 1;
            RETURN;
        END IF;
        PERFORM {{ADMIN}}.zyl_pinfo_def_delete(r.zyl_id);
    END LOOP;
END $$;

-- @object 14 ZYL_state_lock_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_state_lock_def_insert(
    zylidval integer, stateidval integer, autolockval varchar(1), locktypeval varchar(1),
    OUT return_status integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    -- An 'X' lock covers every state: it excludes all other requests while it is tested.
    IF locktypeval = 'X' THEN
        PERFORM pg_advisory_xact_lock({{CLASS_STATE}}, -1);
    ELSE
        PERFORM pg_advisory_xact_lock_shared({{CLASS_STATE}}, -1);
        PERFORM pg_advisory_xact_lock({{CLASS_STATE}}, stateidval);
    END IF;
    BEGIN
        DELETE FROM {{ADMIN}}.zyl_state_locks
        WHERE zyl_id = zylidval AND state_id = stateidval AND autolock = autolockval;
        IF (SELECT c.lock_conflict FROM {{ADMIN}}.zyl_state_check_lock_conflicts(zylidval,
                stateidval, autolockval, locktypeval) c) = 1 THEN
            RAISE EXCEPTION USING ERRCODE = 'ZY049';
        END IF;
        INSERT INTO {{ADMIN}}.zyl_state_locks (zyl_id, state_id, autolock, lock_type)
        VALUES (zylidval, stateidval, autolockval, locktypeval);
        return_status := 0;
    EXCEPTION WHEN SQLSTATE 'ZY049' THEN
        return_status := -49;
    END;
END $$;

-- @object 14 ZYL_state_lock_def_delete
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_state_lock_def_delete(
    zylidval integer, stateidval integer, autolockval varchar(1), OUT return_status integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_state_locks
    WHERE zyl_id = zylidval AND state_id = stateidval AND autolock = autolockval;
    return_status := CASE WHEN FOUND THEN 0 ELSE -48 END;
END $$;

-- @object 14 ZYL_state_lock_def_delete_user
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_state_lock_def_delete_user(zylidval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_state_locks WHERE zyl_id = zylidval;
END $$;

-- @object 15 ZYL_table_check_lock_conflicts
-- The requesting connection is not excluded: its own lock of the table was removed before.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_table_check_lock_conflicts(
    zylidval integer, registrationidval integer, locktypeval varchar(1),
    OUT lock_conflict integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
DECLARE
    r record;
BEGIN
    lock_conflict := 0;
    FOR r IN SELECT DISTINCT l.zyl_id FROM {{ADMIN}}.zyl_table_locks l
             WHERE l.registration_id = registrationidval
               AND (l.lock_type = 'E' OR locktypeval = 'E') LOOP
        IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_process_information p
                   WHERE p.zyl_id = r.zyl_id AND {{ALIVE(p)}}) THEN
            lock_conflict := 1;
            RETURN;
        END IF;
        PERFORM {{ADMIN}}.zyl_pinfo_def_delete(r.zyl_id);
    END LOOP;
END $$;

-- @object 15 ZYL_table_lock_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_table_lock_def_insert(
    zylidval integer, registrationidval integer, locktypeval varchar(1),
    OUT return_status integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    PERFORM pg_advisory_xact_lock({{CLASS_TABLE}}, registrationidval);
    BEGIN
        DELETE FROM {{ADMIN}}.zyl_table_locks
        WHERE zyl_id = zylidval AND registration_id = registrationidval;
        IF (SELECT c.lock_conflict FROM {{ADMIN}}.zyl_table_check_lock_conflicts(zylidval,
                registrationidval, locktypeval) c) = 1 THEN
            RAISE EXCEPTION USING ERRCODE = 'ZY049';
        END IF;
        INSERT INTO {{ADMIN}}.zyl_table_locks (zyl_id, registration_id, lock_type)
        VALUES (zylidval, registrationidval, locktypeval);
        return_status := 0;
    EXCEPTION WHEN SQLSTATE 'ZY049' THEN
        return_status := -49;
    END;
END $$;

-- @object 15 ZYL_table_lock_def_delete
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_table_lock_def_delete(
    zylidval integer, registrationidval integer, OUT return_status integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_table_locks
    WHERE zyl_id = zylidval AND registration_id = registrationidval;
    return_status := CASE WHEN FOUND THEN 0 ELSE -48 END;
END $$;

-- @object 15 ZYL_table_lock_def_delete_user
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_table_lock_def_delete_user(zylidval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_table_locks WHERE zyl_id = zylidval;
END $$;

-- @object 16 ZYL_object_check_lock_conflicts
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_object_check_lock_conflicts(
    zylidval integer, objectidval integer, objecttypeval integer, applicationidval integer,
    autolockval varchar(1), locktypeval varchar(1), OUT lock_conflict integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
DECLARE
    r record;
BEGIN
    lock_conflict := 0;
    FOR r IN SELECT DISTINCT l.zyl_id FROM {{ADMIN}}.zyl_object_locks l
             WHERE l.object_id = objectidval AND l.object_type = objecttypeval
               AND l.application_id = applicationidval
               AND (l.zyl_id <> zylidval OR l.autolock = autolockval)
               AND (l.lock_type = 'E' OR locktypeval = 'E') LOOP
        IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_process_information p
                   WHERE p.zyl_id = r.zyl_id AND {{ALIVE(p)}}) THEN
            lock_conflict := 1;
            RETURN;
        END IF;
        PERFORM {{ADMIN}}.zyl_pinfo_def_delete(r.zyl_id);
    END LOOP;
END $$;

-- @object 16 ZYL_object_lock_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_object_lock_def_insert(
    zylidval integer, objectidval integer, objecttypeval integer, applicationidval integer,
    autolockval varchar(1), locktypeval varchar(1), OUT return_status integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    PERFORM pg_advisory_xact_lock({{CLASS_OBJECT}}, objectidval);
    BEGIN
        DELETE FROM {{ADMIN}}.zyl_object_locks
        WHERE zyl_id = zylidval AND object_id = objectidval AND object_type = objecttypeval
          AND application_id = applicationidval AND autolock = autolockval;
        IF (SELECT c.lock_conflict FROM {{ADMIN}}.zyl_object_check_lock_conflicts(zylidval,
                objectidval, objecttypeval, applicationidval, autolockval, locktypeval) c)
           = 1 THEN
            RAISE EXCEPTION USING ERRCODE = 'ZY049';
        END IF;
        INSERT INTO {{ADMIN}}.zyl_object_locks (zyl_id, object_id, object_type,
            application_id, autolock, lock_type)
        VALUES (zylidval, objectidval, objecttypeval, applicationidval, autolockval,
            locktypeval);
        return_status := 0;
    EXCEPTION WHEN SQLSTATE 'ZY049' THEN
        return_status := -49;
    END;
END $$;

-- @object 16 ZYL_object_lock_def_delete
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_object_lock_def_delete(
    zylidval integer, objectidval integer, objecttypeval integer, applicationidval integer,
    autolockval varchar(1), OUT return_status integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_object_locks
    WHERE zyl_id = zylidval AND object_id = objectidval AND object_type = objecttypeval
      AND application_id = applicationidval AND autolock = autolockval;
    return_status := CASE WHEN FOUND THEN 0 ELSE -48 END;
END $$;

-- @object 16 ZYL_object_lock_def_delete_user
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_object_lock_def_delete_user(zylidval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_CONNECTION_OWNER(zylidval)}} THEN
        RAISE EXCEPTION '% does not own connection %.', session_user, zylidval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_object_locks WHERE zyl_id = zylidval;
END $$;

-- @object 17 ZYL_last_modified_def_update
-- Stores the new time, at least one second after the stored one; the row lock serialises
-- concurrent callers. A table without a row changes nothing.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_last_modified_def_update(
    tablenameval varchar(32), newtimeval timestamp)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
DECLARE
    stored timestamp;
    stamp timestamp := newtimeval;
BEGIN
    SELECT time_last_modified INTO stored FROM {{ADMIN}}.zyl_tables_modified
    WHERE upper(table_name) = upper(tablenameval) FOR UPDATE;
    IF NOT FOUND THEN
        RETURN;
    END IF;
    IF date_trunc('second', newtimeval) <= date_trunc('second', stored) THEN
        stamp := stored + interval '1 second';
    END IF;
    UPDATE {{ADMIN}}.zyl_tables_modified SET time_last_modified = stamp
    WHERE upper(table_name) = upper(tablenameval);
END $$;
