-- Each procedure is one statement after its marker line; parameters are written @Name.
-- procedure: SYS_Nothing
SELECT NULL AS Nothing WHERE 0
