// The package `npm run build` makes, loaded as Companion loads it: Companion 5 with import(),
// Companion 4.3 with require(), each in a process of its own with an IPC channel.
import assert from 'node:assert/strict'
import { fork, type ChildProcess } from 'node:child_process'
import { once } from 'node:events'
import { existsSync, readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { test } from 'node:test'
import { FakePanel, TOKEN } from './FakePanel.js'
import { canRequireEsm, loadEntrypoint, ModuleHost, type Load } from './ModuleHost.js'

const here = dirname(fileURLToPath(import.meta.url))
const PKG = resolve(here, '../../pkg/kelvarin')
const manifest = JSON.parse(readFileSync(join(PKG, 'companion/manifest.json'), 'utf8'))
const ENTRY = resolve(PKG, 'companion', manifest.runtime.entrypoint)

const LOADS: Load[] = ['import', 'require']
const skip = (how: Load): string | false =>
	how === 'require' && !canRequireEsm() ? `Node ${process.versions.node} cannot require() an ES module` : false

test('the package: an ES module entrypoint where its manifest says, for node22 and this base', () => {
	assert.ok(existsSync(ENTRY), `${ENTRY} is missing: npm run build makes it`)
	assert.equal(manifest.runtime.type, 'node22')
	assert.equal(manifest.runtime.api, 'nodejs-ipc')
	const base = createRequire(import.meta.url)('@companion-module/base/package.json') as { version: string }
	assert.equal(manifest.runtime.apiVersion, base.version)
	assert.equal(JSON.parse(readFileSync(join(PKG, 'package.json'), 'utf8')).type, 'module')
	assert.ok(existsSync(join(PKG, 'LICENSE')), 'the licence is not in the package')
})

for (const how of LOADS) {
	test(
		`${how}() of the built entrypoint finds the module class and its upgrade scripts`,
		{ skip: skip(how) },
		async () => {
			const { Module, UpgradeScripts } = await loadEntrypoint(ENTRY, how)
			// The base's own constructor refuses a context the host did not make: the class is an
			// InstanceBase subclass, bundled with its base.
			assert.throws(() => new Module({}), /constructed incorrectly/)
			for (const method of [
				'init',
				'destroy',
				'configUpdated',
				'getConfigFields',
				'updateStatus',
				'setActionDefinitions',
			]) {
				assert.equal(typeof (Module.prototype as Record<string, unknown>)[method], 'function', method)
			}
			assert.ok(UpgradeScripts.length > 0 && UpgradeScripts.every((s) => typeof s === 'function'))
			const host = new ModuleHost(Module, UpgradeScripts)
			assert.deepEqual(
				host.instance.getConfigFields().map((f) => f.id),
				['host', 'port', 'token', 'refreshMs', 'leaseMs', 'maxHoldSeconds', 'pollMs'],
			)
		},
	)

	test(
		`a process of its own (${how}(), IPC), as Companion starts it: connects, moves, lets go`,
		{ skip: skip(how) },
		async () => {
			const panel = new FakePanel()
			const port = await panel.listen()
			const child: ChildProcess = fork(join(here, 'host-child.js'), { stdio: ['ignore', 'ignore', 'inherit', 'ipc'] })
			const messages: Array<Record<string, unknown>> = []
			const until = async (test: (m: Record<string, unknown>) => boolean, what: string): Promise<void> => {
				const deadline = Date.now() + 5000
				while (!messages.some(test)) {
					if (Date.now() > deadline) throw new Error(`no ${what}: ${JSON.stringify(messages)}`)
					await new Promise((r) => setTimeout(r, 20))
				}
			}
			child.on('message', (m: Record<string, unknown>) => messages.push(m))
			try {
				await until((m) => m['up'] === true, 'start')
				child.send({
					start: {
						entry: ENTRY,
						load: how,
						config: { host: '127.0.0.1', port, pollMs: 500 },
						secrets: { token: TOKEN },
					},
				})
				await until((m) => m['status'] === 'ok', 'ok status')
				child.send({ action: 'move', options: { direction: 'up', speed: '' }, controlId: 'k1' })
				await until((m) => m['done'] === 'move', 'move done')
				child.send({ action: 'move_release', controlId: 'k1' })
				await until((m) => m['done'] === 'move_release', 'release done')
				child.send({ destroy: true })
				const [code] = (await once(child, 'exit')) as [number]
				assert.equal(code, 0)
				assert.deepEqual(
					messages.filter((m) => m['error']),
					[],
				)
				assert.deepEqual(
					panel
						.texts()
						.filter((t) => /^(move|release|stop)/.test(t))
						.filter((t, i, all) => t !== all[i - 1]),
					['move up 32', 'release'],
				)
			} finally {
				child.kill()
				await panel.close()
			}
		},
	)
}

test('the upgrade from 1.0.0: a held key release stop becomes its own let-go; a Stop key stays', async () => {
	const { UpgradeScripts } = await loadEntrypoint(ENTRY, 'import')
	const upgrade = UpgradeScripts[0] as (
		context: unknown,
		props: unknown,
	) => { updatedActions: Array<Record<string, unknown>> }
	const action = (id: string, controlId: string, actionId: string) => ({ id, controlId, actionId, options: {} })
	const actions = [
		action('1', 'held-up', 'move'),
		action('2', 'held-up', 'stop'),
		action('3', 'held-zoom', 'lens'),
		action('4', 'held-zoom', 'lens_stop'),
		action('5', 'stop-key', 'stop'),
		action('6', 'stop-key', 'lens_stop'),
	]
	const result = upgrade({ currentConfig: {} }, { config: null, secrets: null, actions, feedbacks: [] })
	assert.deepEqual(
		result.updatedActions.map((a) => [a['id'], a['actionId']]),
		[
			['2', 'move_release'],
			['4', 'lens_release'],
		],
	)
})
