// Dumps a Jet file as the independent JavaScript reader mdb-reader sees it, in the
// text form the writer's interop tests compare:
//   tables: <user tables, comma-separated>
//   password: <stored password, or (none)>
//   == <table> (<row count from the table definition> rows)
//   <column names, tab-separated>
//   <one line per row: values tab-separated, NULL as \N, text with \\ \t \n \r escaped>
// Usage: node mdb_reader_dump.mjs FILE TABLE...
import MDBReader from "mdb-reader";
import { readFileSync } from "node:fs";

const [file, ...tables] = process.argv.slice(2);
const escape = (v) =>
    v === null
        ? "\\N"
        : typeof v === "string"
          ? v.replace(/\\/g, "\\\\").replace(/\t/g, "\\t").replace(/\n/g, "\\n").replace(/\r/g, "\\r")
          : String(v);

const reader = new MDBReader(readFileSync(file));
let out = `tables: ${reader.getTableNames().join(", ")}\n`;
out += `password: ${reader.getPassword() === null ? "(none)" : escape(reader.getPassword())}\n`;
for (const name of tables) {
    const table = reader.getTable(name);
    const columns = table.getColumnNames();
    out += `== ${name} (${table.rowCount} rows)\n${columns.join("\t")}\n`;
    for (const row of table.getData())
        out += columns.map((c) => escape(row[c])).join("\t") + "\n";
}
process.stdout.write(out);
