-- A versions table of the previous release: names of the current width, no version ids.
CREATE TABLE zyl.versions (name varchar(64) NOT NULL, owner varchar(32) NOT NULL,
    status integer NOT NULL, state_id integer NOT NULL, description varchar(65),
    parent_name varchar(64), parent_owner varchar(32), creation_time timestamp(0) NOT NULL,
    CONSTRAINT versions_uk UNIQUE (name, owner));
INSERT INTO zyl.versions VALUES
    ('DEFAULT', 'ZYL', 1, 0, 'Instance default version.', NULL, NULL, '2020-01-01 00:00:00'),
    ('edits', 'ALICE', 0, 0, NULL, 'DEFAULT', 'ZYL', '2020-01-02 00:00:00');
