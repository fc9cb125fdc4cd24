// npm run build: compiles, then packages the module for Companion's import with
// @companion-module/tools. A Node older than its engines accept is told so plainly instead of
// failing somewhere inside the packager.
import { spawnSync } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'

const require = createRequire(import.meta.url)
let tools
let toolsDir
try {
	const manifest = require.resolve('@companion-module/tools/package.json')
	toolsDir = dirname(manifest)
	tools = JSON.parse(readFileSync(manifest, 'utf8'))
} catch {
	console.error('npm run build: @companion-module/tools is not installed: run npm ci first')
	process.exit(1)
}

// The engines range is of the form "^18.18 || ^22.18": each alternative a major and a least minor.
const [major, minor] = process.versions.node.split('.').map(Number)
const accepted = tools.engines.node.split('||').map((part) => part.trim().replace(/^\^/, '').split('.').map(Number))
const atLeast = ([m, n = 0]) => major > m || (major === m && minor >= n)
if (!accepted.some(atLeast)) {
	console.error(
		`npm run build: @companion-module/tools ${tools.version} needs Node ${tools.engines.node}; ` +
			`this is Node ${process.versions.node}. Install one of those (Debian 12's nodejs 18.20 will do) and run npm run build again.`,
	)
	process.exit(1)
}
if (!accepted.some(([m, n = 0]) => major === m && minor >= n)) {
	console.warn(`npm run build: Node ${process.versions.node} is not one @companion-module/tools names (${tools.engines.node}); going on`)
}

function run(command, args) {
	const done = spawnSync(command, args, { stdio: 'inherit', shell: false })
	if (done.status !== 0) process.exit(done.status ?? 1)
}
run(process.execPath, [require.resolve('typescript/bin/tsc'), '-p', 'tsconfig.json'])
run(process.execPath, [join(toolsDir, tools.bin['companion-module-build'])])
