-- A states table of the previous release: each row keeps its lineage (the byte count, then the
-- ancestor ids as varLONG values) and lineage_length NOT NULL; the previous state-id sequence.
CREATE TABLE zyl.states (state_id integer NOT NULL, owner varchar(32) NOT NULL,
    creation_time timestamp(0) NOT NULL, closing_time timestamp(0),
    parent_state_id integer NOT NULL, lineage_length integer NOT NULL, lineage bytea,
    CONSTRAINT states_pk PRIMARY KEY (state_id));
INSERT INTO zyl.states VALUES
    (0, 'ZYL', '2020-01-01 00:00:00', '2020-01-01 00:00:00', 0, 0, '\x00'),
    (1, 'ZYL', '2020-01-02 00:00:00', '2020-01-02 00:00:00', 0, 1, '\x0100'),
    (2, 'ALICE', '2020-01-03 00:00:00', NULL, 1, 2, '\x020001');
CREATE SEQUENCE zyl.state_id_generator START WITH 40;
