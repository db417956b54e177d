-- db/sqlserver/sql/catalogue.sql
--    The release procedure and the catalogue definition procedures of an instance: layers,
--    geometry columns, spatial references, table registry, modified multiversioned tables,
--    raster columns, metadata, locators and DBTUNE rows.
--
-- Each object starts at a line "-- @object FAMILY NAME"; the instance creator (dbinit) creates
-- the objects family by family in file order. Placeholders, expanded by dbinit before the text
-- reaches the server:
--    {{ADMIN}}           the admin schema (a checked identifier, lower case)
--    {{DEFINER}}         SECURITY DEFINER with a fixed search_path
--    {{IS_ADMIN}}        true when the login (session_user) owns the admin schema
--    {{NOT_OWNER(col)}}  true when the login is neither the administrator nor the owner in col
-- Every function runs with its owner's rights (the instance's administrator), so each one that
-- changes a row that belongs to a user checks that the login is that user or the administrator.
-- Names and owners are compared without case, as the rest of the system compares them.

-- @object 1 ZYL_procedure_release
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_procedure_release()
RETURNS SETOF integer LANGUAGE plpgsql STABLE {{DEFINER}} AS $$
BEGIN
    RETURN QUERY SELECT 19 FROM {{ADMIN}}.zyl_version;
END $$;

-- @object 2 ZYL_layer_def_delete
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_layer_def_delete(layer_idval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_layers l
               WHERE l.layer_id = layer_idval AND {{NOT_OWNER(l.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of layer %.', session_user, layer_idval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_layers WHERE layer_id = layer_idval;
END $$;

-- @object 2 ZYL_geocol_def_delete
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_geocol_def_delete(
    ftablecatalogval varchar(32), ftableschemaval varchar(32), ftablenameval varchar(32),
    fgeometrycolumnval varchar(32))
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_OWNER(ftableschemaval)}} THEN
        RAISE EXCEPTION '% is not the owner of %.%.', session_user, ftableschemaval, ftablenameval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_geometry_columns
    WHERE f_table_catalog = ftablecatalogval AND f_table_schema = ftableschemaval
      AND f_table_name = ftablenameval AND f_geometry_column = fgeometrycolumnval;
END $$;

-- @object 2 ZYL_layer_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_layer_def_insert(
    layeridval integer, descval varchar(65), dbnameval varchar(32), tabnameval varchar(32),
    ownerval varchar(32), spcolval varchar(32), eflagsval integer, layermaskval integer,
    gsize1val double precision, gsize2val double precision, gsize3val double precision,
    minxval double precision, minyval double precision, maxxval double precision,
    maxyval double precision, cdateval integer, layerconfigval varchar(32),
    optarraysizeval integer, statsdateval integer, minidval integer, sridval integer,
    baseid integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_OWNER(ownerval)}} THEN
        RAISE EXCEPTION '% may not define a layer of %.', session_user, ownerval
            USING ERRCODE = '42501';
    END IF;
    INSERT INTO {{ADMIN}}.zyl_layers (layer_id, description, database_name, table_name, owner,
        spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy,
        cdate, layer_config, optimal_array_size, stats_date, minimum_id, srid, base_layer_id)
    VALUES (layeridval, descval, dbnameval, tabnameval, ownerval, spcolval, eflagsval,
        layermaskval, gsize1val, gsize2val, gsize3val, minxval, minyval, maxxval, maxyval,
        cdateval, layerconfigval, optarraysizeval, statsdateval, minidval, sridval, baseid);
END $$;

-- @object 2 ZYL_geocol_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_geocol_def_insert(
    ftabcatval varchar(32), ftabschval varchar(32), ftabnameval varchar(32),
    fgeocolval varchar(32), gtabcatval varchar(32), gtabschval varchar(32),
    gtabnameval varchar(32), sridval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_OWNER(ftabschval)}} THEN
        RAISE EXCEPTION '% may not define a geometry column of %.', session_user, ftabschval
            USING ERRCODE = '42501';
    END IF;
    INSERT INTO {{ADMIN}}.zyl_geometry_columns (f_table_catalog, f_table_schema, f_table_name,
        f_geometry_column, g_table_catalog, g_table_schema, g_table_name, srid)
    VALUES (ftabcatval, ftabschval, ftabnameval, fgeocolval, gtabcatval, gtabschval,
        gtabnameval, sridval);
END $$;

-- @object 2 ZYL_layer_def_update
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_layer_def_update(
    descval varchar(65), g1val double precision, g2val double precision,
    g3val double precision, minxval double precision, minyval double precision,
    maxxval double precision, maxyval double precision, efval integer, layermaskval integer,
    layerconval varchar(32), optarrsize integer, statdateval integer, minidval integer,
    layeridval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_layers l
               WHERE l.layer_id = layeridval AND {{NOT_OWNER(l.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of layer %.', session_user, layeridval
            USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_layers
    SET description = descval, gsize1 = g1val, gsize2 = g2val, gsize3 = g3val, minx = minxval,
        miny = minyval, maxx = maxxval, maxy = maxyval, eflags = efval,
        layer_mask = layermaskval, layer_config = layerconval, optimal_array_size = optarrsize,
        stats_date = statdateval, minimum_id = minidval
    WHERE layer_id = layeridval;
END $$;

-- @object 2 ZYL_geocol_def_update
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_geocol_def_update(srtextval text, layeridval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_layers l
               WHERE l.layer_id = layeridval AND {{NOT_OWNER(l.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of layer %.', session_user, layeridval
            USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_spatial_references SET srtext = srtextval
    WHERE srid IN (SELECT srid FROM {{ADMIN}}.zyl_layers WHERE layer_id = layeridval);
END $$;

-- @object 2 ZYL_layer_def_change_table_name
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_layer_def_change_table_name(
    tabnameval varchar(32), layeridval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_layers l
               WHERE l.layer_id = layeridval AND {{NOT_OWNER(l.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of layer %.', session_user, layeridval
            USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_layers SET table_name = tabnameval WHERE layer_id = layeridval;
END $$;

-- @object 2 ZYL_geocol_def_change_table_name
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_geocol_def_change_table_name(
    tabnameval varchar(32), layeridval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_layers l
               WHERE l.layer_id = layeridval AND {{NOT_OWNER(l.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of layer %.', session_user, layeridval
            USING ERRCODE = '42501';
    END IF;
    -- The geometry column is found through the layer row's current names, so this runs before
    -- the layer's own table name changes.
    UPDATE {{ADMIN}}.zyl_geometry_columns g SET f_table_name = tabnameval
    FROM {{ADMIN}}.zyl_layers l
    WHERE g.f_table_catalog = l.database_name AND g.f_table_schema = l.owner
      AND g.f_table_name = l.table_name AND g.f_geometry_column = l.spatial_column
      AND l.layer_id = layeridval;
END $$;

-- @object 2 ZYL_srid_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_srid_def_insert(
    sridval integer, falsexval double precision, falseyval double precision,
    xyunitsval double precision, falsezval double precision, zunitsval double precision,
    falsemval double precision, munitsval double precision, srtextval text)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    INSERT INTO {{ADMIN}}.zyl_spatial_references (srid, falsex, falsey, xyunits, falsez,
        zunits, falsem, munits, srtext)
    VALUES (sridval, falsexval, falseyval, xyunitsval, falsezval, zunitsval, falsemval,
        munitsval, srtextval);
END $$;

-- @object 2 ZYL_layer_srid_update
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_layer_srid_update(sridval integer, layeridval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_layers l
               WHERE l.layer_id = layeridval AND {{NOT_OWNER(l.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of layer %.', session_user, layeridval
            USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_layers SET srid = sridval WHERE layer_id = layeridval;
END $$;

-- @object 2 ZYL_layer_def_envelope_update
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_layer_def_envelope_update(
    minxval double precision, minyval double precision, maxxval double precision,
    maxyval double precision, layeridval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_layers l
               WHERE l.layer_id = layeridval AND {{NOT_OWNER(l.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of layer %.', session_user, layeridval
            USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_layers SET minx = minxval, miny = minyval, maxx = maxxval,
        maxy = maxyval
    WHERE layer_id = layeridval;
END $$;

-- @object 3 ZYL_registry_def_delete
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_registry_def_delete(regidval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_table_registry t
               WHERE t.registration_id = regidval AND {{NOT_OWNER(t.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of registration %.', session_user, regidval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_mvtables_modified WHERE registration_id = regidval;
    DELETE FROM {{ADMIN}}.zyl_table_registry WHERE registration_id = regidval;
END $$;

-- @object 3 ZYL_registry_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_registry_def_insert(
    regidval integer, dbnameval varchar(32), tabnameval varchar(32), ownerval varchar(32),
    rowidcolval varchar(32), descval varchar(65), objflagsval integer, regdate integer,
    conkeywordval varchar(32), minidval integer, imvnameval varchar(32))
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_OWNER(ownerval)}} THEN
        RAISE EXCEPTION '% may not register a table of %.', session_user, ownerval
            USING ERRCODE = '42501';
    END IF;
    INSERT INTO {{ADMIN}}.zyl_table_registry (registration_id, database_name, table_name,
        owner, rowid_column, description, object_flags, registration_date, config_keyword,
        minimum_id, imv_view_name)
    VALUES (regidval, dbnameval, tabnameval, ownerval, rowidcolval, descval, objflagsval,
        regdate, conkeywordval, minidval, imvnameval);
END $$;

-- @object 3 ZYL_registry_def_update
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_registry_def_update(
    rowidcolval varchar(32), descval varchar(65), objflagsval integer,
    conkeywordval varchar(32), minidval integer, regidval integer, imvnameval varchar(32))
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_table_registry t
               WHERE t.registration_id = regidval AND {{NOT_OWNER(t.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of registration %.', session_user, regidval
            USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_table_registry
    SET rowid_column = rowidcolval, description = descval, object_flags = objflagsval,
        config_keyword = conkeywordval, minimum_id = minidval, imv_view_name = imvnameval
    WHERE registration_id = regidval;
END $$;

-- @object 3 ZYL_registry_def_change_table_name
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_registry_def_change_table_name(
    tabnameval varchar(32), regidval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_table_registry t
               WHERE t.registration_id = regidval AND {{NOT_OWNER(t.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of registration %.', session_user, regidval
            USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_table_registry SET table_name = tabnameval
    WHERE registration_id = regidval;
END $$;

-- @object 3 ZYL_registry_clear_modified
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_registry_clear_modified(regidval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_table_registry t
               WHERE t.registration_id = regidval AND {{NOT_OWNER(t.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of registration %.', session_user, regidval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_mvtables_modified WHERE registration_id = regidval;
END $$;

-- @object 6 ZYL_sref_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_sref_def_insert(
    sridval integer, falsexval double precision, falseyval double precision,
    xyunitsval double precision, falsezval double precision, zunitsval double precision,
    falsemval double precision, munitsval double precision, srtextval text,
    descriptionval varchar(64), auth_nameval varchar(255), auth_sridval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    INSERT INTO {{ADMIN}}.zyl_spatial_references (srid, falsex, falsey, xyunits, falsez,
        zunits, falsem, munits, srtext, description, auth_name, auth_srid)
    VALUES (sridval, falsexval, falseyval, xyunitsval, falsezval, zunitsval, falsemval,
        munitsval, srtextval, descriptionval, auth_nameval, auth_sridval);
END $$;

-- @object 6 ZYL_sref_def_update
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_sref_def_update(
    sridval integer, falsexval double precision, falseyval double precision,
    xyunitsval double precision, falsezval double precision, zunitsval double precision,
    falsemval double precision, munitsval double precision, srtextval text,
    descriptionval varchar(64), auth_nameval varchar(255), auth_sridval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    UPDATE {{ADMIN}}.zyl_spatial_references
    SET falsex = falsexval, falsey = falseyval, xyunits = xyunitsval, falsez = falsezval,
        zunits = zunitsval, falsem = falsemval, munits = munitsval, srtext = srtextval,
        description = descriptionval, auth_name = auth_nameval, auth_srid = auth_sridval
    WHERE srid = sridval;
END $$;

-- @object 6 ZYL_sref_def_delete
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_sref_def_delete(sridval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    DELETE FROM {{ADMIN}}.zyl_spatial_references WHERE srid = sridval;
END $$;

-- @object 7 ZYL_mvmodified_table_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_mvmodified_table_insert(
    registration_idval integer, state_idval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    INSERT INTO {{ADMIN}}.zyl_mvtables_modified (registration_id, state_id)
    VALUES (registration_idval, state_idval) ON CONFLICT DO NOTHING;
END $$;

-- @object 8 ZYL_rascol_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_rascol_def_insert(
    rastercolumn_idval integer, descriptionval varchar(65), database_nameval varchar(32),
    ownerval varchar(32), table_nameval varchar(160), raster_columnval varchar(32),
    cdateval integer, config_keywordval varchar(32), minimum_idval integer,
    base_idval integer, rastercolumn_maskval integer, sridval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_OWNER(ownerval)}} THEN
        RAISE EXCEPTION '% may not define a raster column of %.', session_user, ownerval
            USING ERRCODE = '42501';
    END IF;
    INSERT INTO {{ADMIN}}.zyl_raster_columns (rastercolumn_id, description, database_name,
        owner, table_name, raster_column, cdate, config_keyword, minimum_id,
        base_rastercolumn_id, rastercolumn_mask, srid)
    VALUES (rastercolumn_idval, descriptionval, database_nameval, ownerval, table_nameval,
        raster_columnval, cdateval, config_keywordval, minimum_idval, base_idval,
        rastercolumn_maskval, sridval);
END $$;

-- @object 8 ZYL_rascol_def_update
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_rascol_def_update(
    rastercolumn_idval integer, descriptionval varchar(65), config_keywordval varchar(32),
    minimum_idval integer, rastercolumn_maskval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_raster_columns r
               WHERE r.rastercolumn_id = rastercolumn_idval AND {{NOT_OWNER(r.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of raster column %.', session_user,
            rastercolumn_idval USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_raster_columns
    SET description = descriptionval, config_keyword = config_keywordval,
        minimum_id = minimum_idval, rastercolumn_mask = rastercolumn_maskval
    WHERE rastercolumn_id = rastercolumn_idval;
END $$;

-- @object 8 ZYL_rascol_def_delete
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_rascol_def_delete(rascol_idval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_raster_columns r
               WHERE r.rastercolumn_id = rascol_idval AND {{NOT_OWNER(r.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of raster column %.', session_user, rascol_idval
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_raster_columns WHERE rastercolumn_id = rascol_idval;
END $$;

-- @object 8 ZYL_rascol_def_rename
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_rascol_def_rename(
    table_nameval varchar(160), rastercolumn_idval integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_raster_columns r
               WHERE r.rastercolumn_id = rastercolumn_idval AND {{NOT_OWNER(r.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of raster column %.', session_user,
            rastercolumn_idval USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_raster_columns SET table_name = table_nameval
    WHERE rastercolumn_id = rastercolumn_idval;
END $$;

-- @object 9 ZYL_metadata_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_metadata_def_insert(
    record_idval integer, object_nameval varchar(160), object_ownerval varchar(32),
    object_typeval integer, class_nameval varchar(32), propertyval varchar(32),
    prop_valueval varchar(255), descriptionval varchar(64), creation_dateval timestamp)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_OWNER(object_ownerval)}} THEN
        RAISE EXCEPTION '% may not add metadata of %.', session_user, object_ownerval
            USING ERRCODE = '42501';
    END IF;
    INSERT INTO {{ADMIN}}.zyl_metadata (record_id, object_name, object_owner, object_type,
        class_name, property, prop_value, description, creation_date)
    VALUES (record_idval, object_nameval, object_ownerval, object_typeval, class_nameval,
        propertyval, prop_valueval, descriptionval, creation_dateval);
END $$;

-- @object 9 ZYL_metadata_def_update
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_metadata_def_update(
    record_idval integer, class_nameval varchar(32), propertyval varchar(32),
    prop_valueval varchar(255), descriptionval varchar(64), creation_dateval timestamp)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_metadata m
               WHERE m.record_id = record_idval AND {{NOT_OWNER(m.object_owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of metadata record %.', session_user, record_idval
            USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_metadata
    SET class_name = class_nameval, property = propertyval, prop_value = prop_valueval,
        description = descriptionval, creation_date = creation_dateval
    WHERE record_id = record_idval;
END $$;

-- @object 9 ZYL_metadata_def_delete
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_metadata_def_delete(
    id1 integer, id2 integer, id3 integer, id4 integer, id5 integer, id6 integer,
    id7 integer, id8 integer, id9 integer, id10 integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_metadata m
               WHERE m.record_id IN (id1, id2, id3, id4, id5, id6, id7, id8, id9, id10)
                 AND {{NOT_OWNER(m.object_owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of every metadata record named.', session_user
            USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_metadata
    WHERE record_id IN (id1, id2, id3, id4, id5, id6, id7, id8, id9, id10);
END $$;

-- @object 10 ZYL_locator_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_locator_def_insert(
    locator_idval integer, categoryval varchar(32), typeval integer,
    descriptionval varchar(64), nameval varchar(32), ownerval varchar(32))
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF {{NOT_OWNER(ownerval)}} THEN
        RAISE EXCEPTION '% may not define a locator of %.', session_user, ownerval
            USING ERRCODE = '42501';
    END IF;
    INSERT INTO {{ADMIN}}.zyl_locators (locator_id, category, type, description, name, owner)
    VALUES (locator_idval, categoryval, typeval, descriptionval, nameval, ownerval);
END $$;

-- @object 10 ZYL_locator_def_update
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_locator_def_update(
    locator_idval integer, categoryval varchar(32), typeval integer,
    descriptionval varchar(64), nameval varchar(32))
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_locators c
               WHERE c.locator_id = locator_idval AND {{NOT_OWNER(c.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of locator %.', session_user, locator_idval
            USING ERRCODE = '42501';
    END IF;
    UPDATE {{ADMIN}}.zyl_locators
    SET name = nameval, category = categoryval, type = typeval, description = descriptionval
    WHERE locator_id = locator_idval;
END $$;

-- @object 10 ZYL_locator_def_delete
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_locator_def_delete(id1 integer)
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_locators c
               WHERE c.locator_id = id1 AND {{NOT_OWNER(c.owner)}}) THEN
        RAISE EXCEPTION '% is not the owner of locator %.', session_user, id1
            USING ERRCODE = '42501';
    END IF;
    -- The links are part of the locator: they go with it whoever owns the linked tables, and a
    -- table whose last link this was loses its locator bit. No other metadata is touched.
    UPDATE {{ADMIN}}.zyl_table_registry r SET object_flags = r.object_flags & ~256
    WHERE EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_metadata m
                  WHERE m.object_type = 1 AND m.class_name = 'ZYL internal'
                    AND m.property = 'Locator ID' AND m.prop_value = id1::text
                    AND upper(m.object_name) = upper(r.table_name)
                    AND upper(m.object_owner) = upper(r.owner))
      AND NOT EXISTS (SELECT 1 FROM {{ADMIN}}.zyl_metadata m
                      WHERE m.object_type = 1 AND m.class_name = 'ZYL internal'
                        AND m.property = 'Locator ID' AND m.prop_value <> id1::text
                        AND upper(m.object_name) = upper(r.table_name)
                        AND upper(m.object_owner) = upper(r.owner));
    DELETE FROM {{ADMIN}}.zyl_metadata
    WHERE object_type = 1 AND class_name = 'ZYL internal' AND property = 'Locator ID'
      AND prop_value = id1::text;
    DELETE FROM {{ADMIN}}.zyl_locators WHERE locator_id = id1;
END $$;

-- @object 11 ZYL_dbtune_def_insert
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_dbtune_def_insert(
    keywordval varchar(32), parameter_nameval varchar(32), config_stringval varchar(2048))
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF NOT {{IS_ADMIN}} THEN
        RAISE EXCEPTION 'Only the administrator may change DBTUNE.' USING ERRCODE = '42501';
    END IF;
    INSERT INTO {{ADMIN}}.zyl_dbtune (keyword, parameter_name, config_string)
    VALUES (keywordval, parameter_nameval, config_stringval);
END $$;

-- @object 11 ZYL_dbtune_def_truncate
CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_dbtune_def_truncate()
RETURNS void LANGUAGE plpgsql {{DEFINER}} AS $$
BEGIN
    IF NOT {{IS_ADMIN}} THEN
        RAISE EXCEPTION 'Only the administrator may change DBTUNE.' USING ERRCODE = '42501';
    END IF;
    DELETE FROM {{ADMIN}}.zyl_dbtune;
END $$;
