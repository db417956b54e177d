-- db/sqlserver/sql/states_versions.sql
--    State and version procedures: the state tree with its lineages, and the named versions
--    that point into it. Placeholders and object markers as in catalogue.sql.
--
-- Times of states and versions are UTC (now() AT TIME ZONE 'UTC'), whatever the session's zone.
-- The default version ('DEFAULT', owned by the administrator) can be neither deleted nor
-- renamed. A login changes only its own states and versions unless it is the administrator;
-- the state of a public version may be moved by anyone (editing it creates child states).

-- @object 4 ZYL_state_def_delete
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_state_def_delete(
    id1 integer, id2 integer, id3 integer, id4 integer, id5 integer, id6 integer,
    id7 integer, id8 integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_states s
               WHERE s.state_id IN (id1, id2, id3, id4, id5, id6, id7, id8)
                 AND {{NOT_OWNER(s.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of every state named.', session_user
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_mvtables_modified
    WHERE state_id IN (id1, id2, id3, id4, id5, id6, id7, id8);
    -- The lineage rows go with the states through the states table's delete trigger.
    DELETE FROM {{ADMIN}}.zyl_states WHERE state_id IN (id1, id2, id3, id4, id5, id6, id7, id8);
END $$;

-- @object 4 ZYL_state_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_state_def_insert(
    stateidval integer, ownerval varchar(32), crtimeval timestamp, cltimeval timestamp,
    pstateidval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_OWNER(ownerval)}} THEN
        RAISE EXCEPTION '% may not create a state of %.', session_user, ownerval
            USING ERRCODE = '42501';
    END IF;
    INSERT INTO {{ADMIN}}.zyl_states (state_id, owner, creation_time, closing_time,
        parent_state_id)
    VALUES (stateidval, ownerval, crtimeval, cltimeval, pstateidval);
    INSERT INTO {{ADMIN}}.zyl_state_lineages (state_id, lineage_id)
    SELECT stateidval, lineage_id FROM {{ADMIN}}.zyl_state_lineages
    WHERE state_id = pstateidval;
    INSERT INTO {{ADMIN}}.zyl_state_lineages (state_id, lineage_id)
    VALUES (stateidval, stateidval);
END $$;

-- @object 4 ZYL_state_def_update
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_state_def_update(cltimeval timestamp, stateidval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_states s
               WHERE s.state_id = stateidval AND {{NOT_OWNER(s.owner)}}) THEN
        RAISE EXCEPTION 'Not owner of state %.', stateidval USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_states SET closing_time = cltimeval WHERE state_id = stateidval;
END $$;

-- @object 4 ZYL_state_def_trim_states
-- Moves the high state onto the low state's place in the tree. With low state 0 the high state
-- becomes the new base state (the caller has removed the old one). Commits nothing itself.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_state_def_trim_states(
    highstateidval integer, lowstateidval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_states s
               WHERE s.state_id = highstateidval AND {{NOT_OWNER(s.owner)}}) THEN
        RAISE EXCEPTION 'Not owner of state %.', highstateidval USING ERRCODE = '42501';
    END IF;
    IF lowstateidval = 0 THEN
        DELETE FROM {{ADMIN}}.zyl_mvtables_modified WHERE state_id = highstateidval;
        DELETE FROM {{ADMIN}}.zyl_state_lineages
        WHERE state_id = highstateidval OR lineage_id = highstateidval;
        IF NOT EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_state_lineages
                       WHERE state_id = 0 AND lineage_id = 0) THEN
            INSERT INTO {{ADMIN}}.zyl_state_lineages (state_id, lineage_id) VALUES (0, 0);
        END IF;
        INSERT INTO {{ADMIN}}.zyl_state_lineages (state_id, lineage_id)
        SELECT DISTINCT state_id, 0 FROM {{ADMIN}}.zyl_state_lineages l
        WHERE state_id <> 0
          AND NOT EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_state_lineages z
                          WHERE z.state_id = l.state_id AND z.lineage_id = 0);
        UPDATE {{ADMIN}}.zyl_states
        SET state_id = 0, parent_state_id = 0, owner = upper('{{ADMIN}}'),
            closing_time = COALESCE(closing_time, now() AT TIME ZONE 'UTC')
        WHERE state_id = highstateidval;
        UPDATE {{ADMIN}}.zyl_states SET parent_state_id = 0
        WHERE parent_state_id = highstateidval;
        UPDATE {{ADMIN}}.zyl_versions SET state_id = 0 WHERE state_id = highstateidval;
    ELSE
        UPDATE {{ADMIN}}.zyl_states
        SET parent_state_id = (SELECT parent_state_id FROM {{ADMIN}}.zyl_states
                               WHERE state_id = lowstateidval)
        WHERE state_id = highstateidval;
    END IF;
END $$;

-- @object 5 ZYL_versions_def_delete
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_versions_def_delete(
    ownerval varchar(32), nameval varchar(64), OUT return_status integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF (upper(ownerval) = upper('{{ADMIN}}') AND upper(nameval) = 'DEFAULT')
       OR {{NOT_OWNER(ownerval)}} THEN
        return_status := -25;
        RETURN;
    END IF;
    DELETE FROM {{ADMIN}}.zyl_versions
    WHERE upper(owner) = upper(ownerval) AND name = nameval;
    return_status := 0;
END $$;

-- @object 5 ZYL_versions_def_insert
-- Inserts a version; with name rule 1 an existing name gets the first free decimal suffix.
-- Returns 50177 (version exists) with the reason as a notice.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_versions_def_insert(
    OUT return_status integer, INOUT nameval varchar(64), ownerval varchar(32),
    versionidval integer, statusval integer, stateidval integer, descval varchar(64),
    pnameval varchar(64), pownerval varchar(32), pversionidval integer, dateval timestamp,
    nameruleval integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
DECLARE
    working text := rtrim(nameval);
    suffix integer := 0;
    violated text;
BEGIN
    IF {{NOT_OWNER(ownerval)}} THEN
        RAISE EXCEPTION '% may not create a version of %.', session_user, ownerval
            USING ERRCODE = '42501';
    END IF;
    LOOP
        BEGIN
            INSERT INTO {{ADMIN}}.zyl_versions (name, owner, version_id, status, state_id,
                description, parent_name, parent_owner, parent_version_id, creation_time)
            VALUES (working, ownerval, versionidval, statusval, stateidval, descval, pnameval,
                pownerval, pversionidval, dateval);
            return_status := 0;
            EXIT;
        EXCEPTION WHEN unique_violation THEN
            GET STACKED DIAGNOSTICS violated = CONSTRAINT_NAME;
            IF violated <> 'versions_uk' THEN
                RAISE;  -- a duplicate version id is no name clash
            END IF;
            IF nameruleval = 1 THEN
                suffix := suffix + 1;
                working := rtrim(nameval) || suffix::text;
                IF length(working) > 64 THEN
                    RAISE NOTICE 'Unable to generate a name for %', nameval;
                    return_status := 50177;
                    EXIT;
                END IF;
            ELSE
                RAISE NOTICE 'Version % already exists.', nameval;
                return_status := 50177;
                EXIT;
            END IF;
        END;
    END LOOP;
    IF return_status = 0 THEN
        nameval := working;
    END IF;
END $$;

-- @object 5 ZYL_versions_def_update
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_versions_def_update(
    statusval integer, descval varchar(64), nameval varchar(64), ownerval varchar(32))
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_OWNER(ownerval)}} THEN
        RAISE EXCEPTION '% not owner of version %.%.', session_user, ownerval, nameval
            USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_versions SET status = statusval, description = descval
    WHERE name = nameval AND upper(owner) = upper(ownerval);
END $$;

-- @object 5 ZYL_versions_def_rename
-- rows_changed: the versions renamed (0 when there is no such version).
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_versions_def_rename(
    newnameval varchar(64), oldnameval varchar(64), ownerval varchar(32),
    OUT return_status integer, OUT rows_changed integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    rows_changed := 0;
    IF (upper(ownerval) = upper('{{ADMIN}}') AND upper(oldnameval) = 'DEFAULT')
       OR {{NOT_OWNER(ownerval)}} THEN
        return_status := -25;
        RETURN;
    END IF;
    UPDATE {{ADMIN}}.zyl_versions SET name = newnameval
    WHERE name = oldnameval AND upper(owner) = upper(ownerval);
    GET DIAGNOSTICS rows_changed = ROW_COUNT;
    return_status := 0;
END $$;

-- @object 5 ZYL_versions_def_rename_parent
-- Every child of the renamed version, whoever owns it, names the new name.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_versions_def_rename_parent(
    newnameval varchar(64), oldnameval varchar(64), ownerval varchar(32))
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_OWNER(ownerval)}} THEN
        RAISE EXCEPTION '% not owner of version %.%.', session_user, ownerval, oldnameval
            USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_versions SET parent_name = newnameval
    WHERE parent_name = oldnameval AND upper(parent_owner) = upper(ownerval);
END $$;

-- @object 5 ZYL_versions_def_change_state
-- Moves a version from the old state to the new one; a version that has moved meanwhile is
-- left alone: rows_changed tells the caller (0 or 1). Anyone may move a public version.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_versions_def_change_state(
    newstateidval integer, nameval varchar(64), ownerval varchar(32), oldstateidval integer,
    OUT rows_changed integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_versions v
               WHERE v.name = nameval AND upper(v.owner) = upper(ownerval)
                 AND v.status - floor(v.status / 4.0)::integer * 4 <> 1
                 AND {{NOT_OWNER(v.owner)}}) THEN
        RAISE EXCEPTION '% not owner of version %.%.', session_user, ownerval, nameval
            USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_versions SET state_id = newstateidval
    WHERE name = nameval AND upper(owner) = upper(ownerval) AND state_id = oldstateidval;
    GET DIAGNOSTICS rows_changed = ROW_COUNT;
END $$;
