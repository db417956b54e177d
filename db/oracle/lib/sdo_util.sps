-- sdo_util: the geometry-object layers' catalogue writes: a table that already holds geometry
-- objects adopted as a layer.
-- Specification: the package's schema, its release and the signatures of its procedures. Each
-- procedure answers here that the package body is not loaded; the body file (sdo_util.spb)
-- replaces them. It needs the record types of layers_util and registry_util, which the
-- instance's packages load first.
DROP SCHEMA IF EXISTS @ADMIN@_sdo_util CASCADE;
CREATE SCHEMA @ADMIN@_sdo_util;

CREATE FUNCTION @ADMIN@_sdo_util.c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE
    AS 'SELECT 1002';

-- Inserts the layer, its geometry-column row and its registration.
CREATE FUNCTION @ADMIN@_sdo_util.register_layer(layer @ADMIN@_layers_util.layer_record_t,
    gcol @ADMIN@_layers_util.geocol_record_t,
    registration @ADMIN@_registry_util.registration_record_t) RETURNS void LANGUAGE plpgsql
    AS $body$
BEGIN
    RAISE EXCEPTION 'package body sdo_util is not loaded' USING ERRCODE = 'P0001';
END
$body$;
/
