-- The one role a deployment's store connects as, with only the rights the
-- store needs: it logs in, connects to its one database and makes its
-- schemas there ("qel" for the registry, "qel_s<n>" for each server, made
-- as the servers are); it owns what it makes and nothing else: not the
-- database, no other database, no superuser, no role administration.
--
-- Run as an administrator of the cluster (psql -v ON_ERROR_STOP=1 -f role.sql);
-- give the password with \password qel_store and keep it in each client's
-- ~/.pgpass (or a service file), never in QEL_SERVER_URL.
CREATE ROLE qel_store LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT NOREPLICATION;
CREATE DATABASE qel_team;
REVOKE ALL ON DATABASE qel_team FROM PUBLIC;
GRANT CONNECT, CREATE ON DATABASE qel_team TO qel_store;
\connect qel_team
REVOKE ALL ON SCHEMA public FROM PUBLIC;
