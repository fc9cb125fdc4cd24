// Read by @companion-module/tools' build: the licence goes into the package beside the module.
module.exports = { extraFiles: ['LICENSE'] }
