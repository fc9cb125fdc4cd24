// npm run build: compiles, then packages the module for Companion's import with
// @companion-module/tools (an ES module bundle in pkg/, and kelvarin-VERSION.tgz).
// The tools name Node 22 as theirs; their build also runs on Debian 12's nodejs 18.20 and on
// Node 20, which this project builds and tests with, so an older Node than 18.18 is refused
// plainly, and one outside the tools' range is only warned about.
import { spawnSync } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'

const require = createRequire(import.meta.url)

function build() {
	let tools
	let toolsDir
	try {
		// The tools export no package.json: it is found from their entry point.
		toolsDir = join(dirname(require.resolve('@companion-module/tools')), '..')
		tools = JSON.parse(readFileSync(join(toolsDir, 'package.json'), 'utf8'))
	} catch {
		return '@companion-module/tools is not installed: run npm ci first'
	}
	const [major, minor] = process.versions.node.split('.').map(Number)
	if (major < 18 || (major === 18 && minor < 18)) {
		return `this is Node ${process.versions.node}; the build needs 18.18 or later (Debian 12's nodejs 18.20 will do)`
	}
	// The engines range is of the form "^22.18": a major and a least minor each.
	const accepted = tools.engines.node.split('||').map((part) => part.trim().replace(/^\^/, '').split('.').map(Number))
	if (!accepted.some(([m, n = 0]) => major === m && minor >= n)) {
		console.warn(
			`npm run build: Node ${process.versions.node} is not one @companion-module/tools names (${tools.engines.node}); going on`,
		)
	}
	const steps = [
		[require.resolve('typescript/bin/tsc'), '-p', 'tsconfig.json'],
		[join(toolsDir, tools.bin['companion-module-build'])],
	]
	for (const args of steps) {
		const done = spawnSync(process.execPath, args, { stdio: 'inherit', shell: false })
		if (done.status !== 0) return `${args.join(' ')} failed`
	}
	return null
}

const failed = build()
if (failed) {
	console.error(`npm run build: ${failed}`)
	process.exitCode = 1
}
