#pragma once
// Loop check records held to their published JSON Schema (docs/loop-check-record.schema.json)
// by a validator nobody here wrote: Debian's python3-jsonschema. Records of earlier schemas
// (/1, /2) are not what the file describes and are left alone.

#include "support/RunProgram.h"

#include <filesystem>
#include <string>
#include <vector>

// What is wrong with the records in `paths` ("" when every one is valid, or of another schema).
inline std::string RecordSchemaErrors(const std::vector<std::string>& paths)
{
    static const char* script = R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1], encoding="utf-8"))
validator = jsonschema.Draft202012Validator(schema)
for path in sys.argv[2:]:
    record = json.load(open(path, encoding="utf-8"))
    if not isinstance(record, dict) or record.get("schema") != "velmor-loop-check/3":
        continue
    for error in validator.iter_errors(record):
        print(path + ": " + "/".join(str(p) for p in error.absolute_path) + ": " + error.message)
)";
    if (paths.empty()) return "";
    std::vector<std::string> args = {"-c", script, VELMOR_SOURCE_DIR "/docs/loop-check-record.schema.json"};
    args.insert(args.end(), paths.begin(), paths.end());
    const ProgramOutcome o = RunProgram("/usr/bin/python3", args, {"PYTHONDONTWRITEBYTECODE=1"});
    if (o.code != 0) return "the validator did not run: " + o.err;
    return o.out;
}

// Every record (*.json) under `folder`.
inline std::string FolderRecordSchemaErrors(const std::filesystem::path& folder)
{
    std::vector<std::string> paths;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".json") paths.push_back(it->path().string());
    return RecordSchemaErrors(paths);
}
