-- db/sqlserver/sql/versioned_views.sql
--    Versioned views: the current version of a database connection, the access of a login to a
--    version, and the public procedures that choose, create, delete, open and close versions
--    from any SQL client. Placeholders and object markers as in catalogue.sql and locks.sql.
--
-- The connection's current version is the session setting zyl.context, holding the version's
-- "owner.name" only. Its state and the login's access are looked up again at every use, so a
-- client that sets zyl.context itself gains nothing. The public procedures (set_current_version,
-- create_version, delete_version, edit_version) raise their errors with the result code
-- (50000 + |code|) in the detail; the helpers that the system calls return a code and give the
-- reason as a notice.

-- @object 18 ZYL_get_view_state
-- The state that the connection's versioned views show: the current version's state, the
-- default version's without a current version, -1 when the current version is gone or closed
-- to the login.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_get_view_state()
RETURNS integer LANGUAGE plpgsql STABLE {{DEFINER}} AS $$
DECLARE
    ctx text := current_setting('zyl.context', true);
    v record;
BEGIN
    IF ctx IS NULL OR ctx = '' THEN
        SELECT d.state_id INTO v FROM {{ADMIN}}.zyl_versions d
        WHERE d.name = 'DEFAULT' AND upper(d.owner) = upper('{{ADMIN}}');
        RETURN COALESCE(v.state_id, -1);
    END IF;
    SELECT c.state_id, c.status, c.owner INTO v FROM {{ADMIN}}.zyl_versions c
    WHERE upper(c.owner) = upper(split_part(ctx, '.', 1))
      AND c.name = substr(ctx, strpos(ctx, '.') + 1);
    IF NOT FOUND OR {{ADMIN}}.zyl_get_version_access(v.status, v.owner) = '2' THEN
        RETURN -1;
    END IF;
    RETURN v.state_id;
END $$;

-- @object 18 ZYL_get_version_access
-- '0' full permission, '1' read only, '2' no permission, for the login and a version of this
-- status (modulo 4: 0 private, 1 public, 2 protected) and owner.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_get_version_access(
    status integer, version_owner varchar(128))
RETURNS char(1) LANGUAGE plpgsql STABLE {{DEFINER}} AS $$
DECLARE
    access integer := status - floor(status / 4.0)::integer * 4;
    stranger boolean := {{ADMIN}}.zyl_is_user_zyl_dba() = 0
                        AND upper(session_user) IS DISTINCT FROM upper(version_owner);
BEGIN
    IF access = 0 AND stranger THEN
        RETURN '2';
    ELSIF access = 2 AND stranger THEN
        RETURN '1';
    END IF;
    RETURN '0';
END $$;

-- @object 18 set_current_version
CREATE OR REPLACE FUNCTION {{ADMIN}}.set_current_version(version_name varchar(97))
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
DECLARE
    parsed record;
    v record;
BEGIN
    SELECT * INTO parsed FROM {{ADMIN}}.zyl_parse_version_name(version_name);
    IF parsed.return_status <> 0 THEN
        RAISE EXCEPTION '% is not a valid version name.', COALESCE(version_name, '(null)')
            USING DETAIL = '50171';
    END IF;
    SELECT c.name, c.owner, c.status INTO v FROM {{ADMIN}}.zyl_versions c
    WHERE c.name = parsed.parsed_name AND upper(c.owner) = upper(parsed.parsed_owner);
    IF NOT FOUND THEN
        RAISE EXCEPTION 'Version % not found.', version_name USING DETAIL = '50126';
    END IF;
    IF {{ADMIN}}.zyl_get_version_access(v.status, v.owner) = '2' THEN
        RAISE EXCEPTION '% is not the owner of version %.', session_user, version_name
            USING DETAIL = '50025';
    END IF;
    PERFORM set_config('zyl.context', v.owner || '.' || v.name, false);
END $$;

-- @object 18 ZYL_current_version_writable
-- 0 and the current state when the connection may write it, else -1 with the reason (also as
-- a notice): the triggers of versioned views refuse the write with it.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_current_version_writable(
    OUT return_status integer, OUT current_state integer, OUT reason text)
LANGUAGE plpgsql {{DEFINER}} AS $$
DECLARE
    ctx text := current_setting('zyl.context', true);
    v record;
    s record;
    access char(1);
BEGIN
    return_status := -1;
    IF ctx IS NULL OR ctx = '' THEN
        SELECT c.state_id, c.status, c.owner INTO v FROM {{ADMIN}}.zyl_versions c
        WHERE c.name = 'DEFAULT' AND upper(c.owner) = upper('{{ADMIN}}');
        ctx := upper('{{ADMIN}}') || '.DEFAULT';
    ELSE
        SELECT c.state_id, c.status, c.owner INTO v FROM {{ADMIN}}.zyl_versions c
        WHERE upper(c.owner) = upper(split_part(ctx, '.', 1))
          AND c.name = substr(ctx, strpos(ctx, '.') + 1);
    END IF;
    IF NOT FOUND THEN
        reason := 'Version ' || ctx || ' not found.';
        RAISE NOTICE '%', reason;
        RETURN;
    END IF;
    current_state := v.state_id;
    access := {{ADMIN}}.zyl_get_version_access(v.status, v.owner);
    IF access = '1' THEN
        reason := 'Current version is protected, and you are not the owner.';
        RAISE NOTICE '%', reason;
        RETURN;
    ELSIF access = '2' THEN
        reason := 'Insufficient access to version ' || ctx;
        RAISE NOTICE '%', reason;
        RETURN;
    END IF;
    SELECT t.owner, t.closing_time INTO s FROM {{ADMIN}}.zyl_states t
    WHERE t.state_id = current_state;
    IF NOT FOUND THEN
        reason := 'State ' || current_state || ' not found.';
        RAISE NOTICE '%', reason;
        RETURN;
    END IF;
    IF {{NOT_OWNER(s.owner)}} THEN
        reason := 'Not owner of state ' || current_state || '.';
        RAISE NOTICE '%', reason;
        RETURN;
    END IF;
    IF s.closing_time IS NOT NULL THEN
        reason := 'State ' || current_state || ' is closed.';
        RAISE NOTICE '%', reason;
        RETURN;
    END IF;
    return_status := 0;
END $$;

-- @object 18 create_version
-- Creates a child version of parent_name, owned by the login; name returns the name stored.
-- While it works it holds a shared lock on the parent's state under a connection id of its own.
CREATE OR REPLACE FUNCTION {{ADMIN}}.create_version(
    OUT return_status integer, parent_name varchar(97), INOUT name varchar(64),
    name_rule integer, access integer, description varchar(64))
LANGUAGE plpgsql {{DEFINER}} AS $$
#variable_conflict use_variable
DECLARE
    mine record;
    parent_parsed record;
    parent record;
    conn_id integer;
    version_id integer;
    status integer;
BEGIN
    IF parent_name IS NULL THEN
        RAISE EXCEPTION 'Parent version can not be NULL.' USING DETAIL = '50126';
    END IF;
    SELECT * INTO mine FROM {{ADMIN}}.zyl_parse_version_name(name);
    IF mine.return_status <> 0 THEN
        RAISE EXCEPTION '% is not a valid version name.', COALESCE(name, '(null)')
            USING DETAIL = '50171';
    END IF;
    IF upper(mine.parsed_owner) <> upper(session_user) THEN
        RAISE EXCEPTION 'The new version must be in the current user''s schema.'
            USING DETAIL = '50171';
    END IF;
    IF access IS NULL THEN
        RAISE EXCEPTION 'NULL is not a valid access type code.' USING DETAIL = '50066';
    ELSIF access NOT BETWEEN 0 AND 2 THEN
        RAISE EXCEPTION '% is not a valid access type code.', access USING DETAIL = '50066';
    END IF;
    IF name_rule IS NULL THEN
        RAISE EXCEPTION 'NULL is not a valid name rule.' USING DETAIL = '50066';
    ELSIF name_rule NOT BETWEEN 1 AND 2 THEN
        RAISE EXCEPTION '% is not a valid name rule.', name_rule USING DETAIL = '50066';
    END IF;
    SELECT * INTO parent_parsed FROM {{ADMIN}}.zyl_parse_version_name(parent_name);
    IF parent_parsed.return_status <> 0 THEN
        RAISE EXCEPTION '% is not a valid version name.', parent_name USING DETAIL = '50171';
    END IF;
    SELECT v.name, v.owner, v.version_id, v.state_id, v.status INTO parent
    FROM {{ADMIN}}.zyl_versions v
    WHERE v.name = parent_parsed.parsed_name
      AND upper(v.owner) = upper(parent_parsed.parsed_owner);
    IF NOT FOUND THEN
        RAISE EXCEPTION 'Version % not found.', parent_name USING DETAIL = '50126';
    END IF;
    IF {{ADMIN}}.zyl_get_version_access(parent.status, parent.owner) = '2' THEN
        RAISE EXCEPTION 'Insufficient access to version %', parent_name USING DETAIL = '50025';
    END IF;

    {{DRAW_CONNECTION(conn_id)}};
    BEGIN
        PERFORM {{ADMIN}}.zyl_pinfo_def_insert(conn_id, 0, 'Y');
        status := (SELECT l.return_status FROM {{ADMIN}}.zyl_state_lock_def_insert(conn_id,
                       parent.state_id, 'Y', 'S') l);
        IF status = -49 THEN
            RAISE EXCEPTION 'State % from version % is locked.', parent.state_id, parent_name
                USING DETAIL = '50049';
        END IF;
        IF NOT EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_states t
                       WHERE t.state_id = parent.state_id) THEN
            RAISE EXCEPTION 'State % from version % not found.', parent.state_id, parent_name
                USING DETAIL = '50172';
        END IF;
        SELECT g.base_fid INTO version_id FROM {{ADMIN}}.zyl_get_primary_oid(9, 1) g;
        IF version_id IS NULL THEN
            RAISE EXCEPTION 'Unable to generate a version ID for %', name
                USING DETAIL = '50298';
        END IF;
        SELECT i.return_status, i.nameval INTO status, name
        FROM {{ADMIN}}.zyl_versions_def_insert(mine.parsed_name, upper(session_user),
            version_id, access, parent.state_id, description, parent.name, parent.owner,
            parent.version_id, now() AT TIME ZONE 'UTC', name_rule) i;
        IF status = 50177 AND name_rule = 1 THEN
            RAISE EXCEPTION 'Unable to generate a name for %', mine.parsed_name
                USING DETAIL = '50177';
        ELSIF status = 50177 THEN
            RAISE EXCEPTION 'Version % already exists.', mine.parsed_name
                USING DETAIL = '50177';
        END IF;
        PERFORM {{ADMIN}}.zyl_pinfo_def_delete(conn_id);
    EXCEPTION WHEN OTHERS THEN
        -- The rows are rolled back; the session-level liveness lock is not.
        IF {{HOLDS_SERVER_LOCK(conn_id)}} THEN
            PERFORM pg_advisory_unlock({{SERVER_KEY(conn_id)}});
        END IF;
        RAISE;
    END;
    return_status := 0;
END $$;

-- @object 18 delete_version
CREATE OR REPLACE FUNCTION {{ADMIN}}.delete_version(
    name varchar(97), OUT return_status integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
#variable_conflict use_variable
DECLARE
    parsed record;
BEGIN
    SELECT * INTO parsed FROM {{ADMIN}}.zyl_parse_version_name(name);
    IF parsed.return_status <> 0 THEN
        RAISE EXCEPTION '% is not a valid version name.', COALESCE(name, '(null)')
            USING DETAIL = '50171';
    END IF;
    IF upper(parsed.parsed_owner) = upper('{{ADMIN}}')
       AND upper(parsed.parsed_name) = 'DEFAULT' THEN
        RAISE EXCEPTION 'The default version may not be deleted.' USING DETAIL = '50025';
    END IF;
    IF {{NOT_OWNER(parsed.parsed_owner)}} THEN
        RAISE EXCEPTION '% not owner of version %.', session_user, name USING DETAIL = '50025';
    END IF;
    IF NOT EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_versions v
                   WHERE v.name = parsed.parsed_name
                     AND upper(v.owner) = upper(parsed.parsed_owner)) THEN
        RAISE EXCEPTION 'Version % not found.', name USING DETAIL = '50126';
    END IF;
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_versions v
               WHERE v.parent_name = parsed.parsed_name
                 AND upper(v.parent_owner) = upper(parsed.parsed_owner)) THEN
        RAISE EXCEPTION 'Version % can not be deleted, as it has children.', name
            USING DETAIL = '50175';
    END IF;
    return_status := (SELECT d.return_status FROM {{ADMIN}}.zyl_versions_def_delete(
                          parsed.parsed_owner, parsed.parsed_name) d);
END $$;

-- @object 18 edit_version
-- edit_action 1 opens the version for editing (a new open child state of its closed state),
-- 2 closes its state.
CREATE OR REPLACE FUNCTION {{ADMIN}}.edit_version(
    name varchar(97), edit_action integer, OUT return_status integer)
LANGUAGE plpgsql {{DEFINER}} AS $$
#variable_conflict use_variable
DECLARE
    parsed record;
    v record;
    s record;
    conn_id integer;
    new_state integer;
    status integer;
BEGIN
    IF edit_action IS NULL THEN
        RAISE EXCEPTION 'Edit action may not be NULL.' USING DETAIL = '50066';
    ELSIF edit_action NOT BETWEEN 1 AND 2 THEN
        RAISE EXCEPTION '% is not a valid edit action code.', edit_action
            USING DETAIL = '50066';
    END IF;
    SELECT * INTO parsed FROM {{ADMIN}}.zyl_parse_version_name(name);
    IF parsed.return_status <> 0 THEN
        RAISE EXCEPTION '% is not a valid version name.', COALESCE(name, '(null)')
            USING DETAIL = '50171';
    END IF;
    SELECT c.name, c.owner, c.state_id, c.status INTO v FROM {{ADMIN}}.zyl_versions c
    WHERE c.name = parsed.parsed_name AND upper(c.owner) = upper(parsed.parsed_owner);
    IF NOT FOUND THEN
        RAISE EXCEPTION 'Version % not found.', name USING DETAIL = '50126';
    END IF;
    IF {{ADMIN}}.zyl_get_version_access(v.status, v.owner) IN ('1', '2') THEN
        RAISE EXCEPTION 'Insufficient access to version %', name USING DETAIL = '50025';
    END IF;

    {{DRAW_CONNECTION(conn_id)}};
    BEGIN
        PERFORM {{ADMIN}}.zyl_pinfo_def_insert(conn_id, 0, 'Y');
        status := (SELECT l.return_status FROM {{ADMIN}}.zyl_state_lock_def_insert(conn_id,
                       v.state_id, 'Y', 'S') l);
        IF status = -49 THEN
            RAISE EXCEPTION 'State % from version % is locked.', v.state_id, name
                USING DETAIL = '50049';
        END IF;
        SELECT t.owner, t.closing_time INTO s FROM {{ADMIN}}.zyl_states t
        WHERE t.state_id = v.state_id;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'State % from version % not found.', v.state_id, name
                USING DETAIL = '50172';
        END IF;
        IF edit_action = 2 THEN
            IF {{NOT_OWNER(s.owner)}} THEN
                RAISE EXCEPTION 'Not owner of state %.', v.state_id USING DETAIL = '50025';
            END IF;
            UPDATE {{ADMIN}}.zyl_states SET closing_time = now() AT TIME ZONE 'UTC'
            WHERE state_id = v.state_id;
            PERFORM {{ADMIN}}.zyl_pinfo_def_delete(conn_id);
        ELSE
            IF s.closing_time IS NULL THEN
                RAISE EXCEPTION 'State % from version % is not closed.', v.state_id, name
                    USING DETAIL = '50176';
            END IF;
            SELECT g.base_fid INTO new_state FROM {{ADMIN}}.zyl_get_primary_oid(8, 1) g;
            PERFORM {{ADMIN}}.zyl_state_def_insert(new_state, upper(session_user),
                now() AT TIME ZONE 'UTC', NULL, v.state_id);
            PERFORM {{ADMIN}}.zyl_pinfo_def_delete(conn_id);
            PERFORM {{ADMIN}}.zyl_versions_def_change_state(new_state, v.name, v.owner,
                v.state_id);
            SELECT c.state_id INTO status FROM {{ADMIN}}.zyl_versions c
            WHERE c.name = v.name AND c.owner = v.owner;
            IF NOT FOUND THEN
                RAISE EXCEPTION 'Version % not found.', name USING DETAIL = '50126';
            ELSIF status <> new_state THEN
                RAISE EXCEPTION 'Version % is no longer state %.', name, v.state_id
                    USING DETAIL = '50174';
            END IF;
            PERFORM {{ADMIN}}.set_current_version(v.owner || '.' || v.name);
        END IF;
    EXCEPTION WHEN OTHERS THEN
        -- The rows are rolled back; the session-level liveness lock is not.
        IF {{HOLDS_SERVER_LOCK(conn_id)}} THEN
            PERFORM pg_advisory_unlock({{SERVER_KEY(conn_id)}});
        END IF;
        RAISE;
    END;
    return_status := 0;
END $$;

-- @object 18 ZYL_parse_version_name
-- "owner.name" or "name" (owned by the login); 50171 with a notice for an empty part.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_parse_version_name(
    version_name varchar(97), OUT return_status integer, OUT parsed_name varchar(64),
    OUT parsed_owner varchar(32))
LANGUAGE plpgsql STABLE {{DEFINER}} AS $$
DECLARE
    dot integer := strpos(version_name, '.');
BEGIN
    IF dot > 0 THEN
        parsed_owner := left(left(version_name, dot - 1), 32);
        parsed_name := left(substr(version_name, dot + 1), 64);
    ELSE
        parsed_owner := left(upper(session_user), 32);
        parsed_name := left(version_name, 64);
    END IF;
    IF COALESCE(parsed_name, '') = '' OR COALESCE(parsed_owner, '') = '' THEN
        RAISE NOTICE '% is not a valid version name.', COALESCE(version_name, '(null)');
        return_status := 50171;
        RETURN;
    END IF;
    return_status := 0;
END $$;

-- @object 18 ZYL_is_user_zyl_dba
-- 1 when the login is the instance's administrator (the owner of the admin schema), else 0.
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_is_user_zyl_dba()
RETURNS integer LANGUAGE plpgsql STABLE {{DEFINER}} AS $$
BEGIN
    RETURN CASE WHEN {{IS_ADMIN}} THEN 1 ELSE 0 END;
END $$;
