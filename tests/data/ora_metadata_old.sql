-- The metadata table of an older release, zylmetadata, with three rows: a property of a
-- table, one of a layer and a record without class or value. Its value column is the current
-- table's prop_value; the columns are in the current table's order. @ADMIN@ is the admin
-- schema.
CREATE TABLE @ADMIN@.zylmetadata (
    record_id integer NOT NULL,
    object_name varchar(32) NOT NULL,
    object_owner varchar(32) NOT NULL,
    object_type integer NOT NULL,
    class_name varchar(32) NULL,
    property varchar(32) NULL,
    value varchar(255) NULL,
    description varchar(65) NULL,
    creation_date timestamp(0) NOT NULL,
    CONSTRAINT zylmetadata_pk PRIMARY KEY (record_id));
INSERT INTO @ADMIN@.zylmetadata VALUES
    (1, 'PARCELS', 'GIS', 1, 'OWNERSHIP', 'SOURCE', 'county survey', 'source of the rows',
     '2001-02-03 04:05:06'),
    (2, 'ROADS', 'GIS', 2, 'LAYER', 'SCALE', '1:24000', NULL, '2001-02-04 00:00:00'),
    (3, 'WELLS', 'HYDRO', 1, NULL, NULL, NULL, NULL, '2002-12-31 23:59:59');
