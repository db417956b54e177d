-- The locators table of an older release, zyllocators, with two locators of two owners.
-- The columns are in the current table's order. @ADMIN@ is the admin schema.
CREATE TABLE @ADMIN@.zyllocators (
    locator_id integer NOT NULL,
    name varchar(32) NOT NULL,
    owner varchar(32) NOT NULL,
    category varchar(32) NOT NULL,
    type integer NOT NULL,
    description varchar(64) NULL,
    CONSTRAINT zyllocators_pk PRIMARY KEY (locator_id));
INSERT INTO @ADMIN@.zyllocators VALUES
    (7, 'STREETS', 'GIS', 'Address', 1, 'street addresses'),
    (9, 'ZIPS', 'POSTAL', 'Address', 2, NULL);
