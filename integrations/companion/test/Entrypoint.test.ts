// The module's own entrypoint (src/main.ts), constructed and driven as Companion drives it,
// against a panel on 127.0.0.1: its actions' callbacks, its feedbacks, variables and presets.
import assert from 'node:assert/strict'
import { fileURLToPath } from 'node:url'
import { test } from 'node:test'
import { FakePanel, panelAnswers, Refusals, STATUS, TOKEN, type Answer } from './FakePanel.js'
import { loadEntrypoint, ModuleHost } from './ModuleHost.js'

const ENTRY = fileURLToPath(new URL('../src/main.js', import.meta.url))
const REFRESH = 60

const pause = async (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms))

interface Rig {
	panel: FakePanel
	rules: Refusals
	host: ModuleHost
	config: Record<string, unknown>
	/** The lines since the last look, auth and the polls left out, each run of repeats once. */
	told(): string[]
	close(): Promise<void>
}

let camerasAnswer = 'ok COM1.3:Gate:3=Front%20door,12=Dock'
let statusAnswer = STATUS
const answers: Answer = (line, connection) =>
	line === 'cameras' ? camerasAnswer : line === 'status' ? statusAnswer : panelAnswers(line, connection)

async function started(config: Record<string, unknown> = {}): Promise<Rig> {
	const panel = new FakePanel()
	const rules = new Refusals(answers)
	panel.answer = rules.answer
	const port = await panel.listen()
	const { Module, UpgradeScripts } = await loadEntrypoint(ENTRY, 'import')
	const host = new ModuleHost(Module, UpgradeScripts)
	const full = {
		host: '127.0.0.1',
		port,
		refreshMs: REFRESH,
		leaseMs: 1000,
		maxHoldSeconds: 30,
		pollMs: 100,
		...config,
	}
	await host.instance.init(full, true, { token: TOKEN })
	await panel.until(() => host.status === 'ok' && host.variables['camera'] === 3, 'the module connected and polled')
	let seen = panel.lines.length
	return {
		panel,
		rules,
		host,
		config: full,
		told() {
			const lines = panel.lines
				.slice(seen)
				.map((l) => l.text)
				.filter((t) => !/^(auth |status$|cameras$)/.test(t))
			seen = panel.lines.length
			return lines.filter((line, i) => line !== lines[i - 1])
		},
		async close() {
			await host.instance.destroy()
			await panel.close()
		},
	}
}

test('a preset key held, let go, and two keys overlapping: each key lets go of its own only', async () => {
	const r = await started()
	try {
		await r.host.presetKey('move_up', 'down', 'k1')
		await pause(3 * REFRESH)
		await r.host.presetKey('move_up', 'up', 'k1')
		assert.deepEqual(r.told(), ['move up 32', 'release'])

		await r.host.presetKey('move_up', 'down', 'k1')
		await r.host.presetKey('move_left', 'down', 'k2')
		await pause(3 * REFRESH)
		await r.host.presetKey('move_up', 'up', 'k1')
		await pause(3 * REFRESH)
		assert.deepEqual(r.told(), ['move up 32', 'move left 32'], 'letting UP go stopped LEFT')
		await r.host.presetKey('move_left', 'up', 'k2')
		await r.host.presetKey('lens_zoom_tele', 'down', 'k3')
		await r.host.presetKey('lens_zoom_tele', 'up', 'k3')
		assert.deepEqual(r.told(), ['release', 'zoom tele', 'lens release'])
	} finally {
		await r.close()
	}
})

test('overtaken, then let go: release, never stop; the Stop key still stops', async () => {
	const r = await started()
	try {
		await r.host.presetKey('move_down', 'down', 'k1')
		r.rules.refuse(r.panel.connections, 'move', 'error overtaken')
		await r.panel.until(() => r.host.logs.some((l) => l.includes('error overtaken')), 'the refusal')
		await pause(3 * REFRESH)
		await r.host.presetKey('move_down', 'up', 'k1')
		assert.deepEqual(r.told(), ['move down 32', 'release'])
		await r.host.presetKey('move_down', 'down', 'k1')
		await r.host.presetKey('stop', 'down', 'k9')
		await r.host.presetKey('move_down', 'up', 'k1')
		assert.deepEqual(r.told(), ['move down 32', 'stop', 'lens stop', 'release'])
	} finally {
		await r.close()
	}
})

test('a reconnect: the key held across it releases on the new connection; presses work again', async () => {
	const r = await started()
	try {
		await r.host.presetKey('move_right', 'down', 'k1')
		r.panel.dropClients()
		await r.panel.until(() => r.panel.connections === 2 && r.host.status === 'ok', 'connected again', 8000)
		await pause(3 * REFRESH)
		await r.host.presetKey('move_right', 'up', 'k1')
		await r.host.presetKey('move_right', 'down', 'k1')
		await r.host.presetKey('move_right', 'up', 'k1')
		assert.deepEqual(r.told(), ['move right 32', 'release', 'move right 32', 'release'])
		assert.ok(r.host.statuses.some((s) => s.status === 'connection_failure'))
	} finally {
		await r.close()
	}
})

test('a configuration change and the end let go of the hold first, then close', async () => {
	const r = await started()
	const other = new FakePanel()
	try {
		const port = await other.listen()
		await r.host.presetKey('move_up', 'down', 'k1')
		await r.host.instance.configUpdated({ ...r.config, port }, { token: TOKEN })
		await r.panel.until(() => r.panel.sockets.every((s) => s.readableEnded || s.destroyed), 'the old connection closed')
		assert.deepEqual(r.told(), ['move up 32', 'release'])
		await other.until(() => r.host.status === 'ok', 'connected to the new port')
		await r.host.presetKey('move_up', 'down', 'k1')
		await r.host.instance.destroy()
		await other.until(() => other.sockets.every((s) => s.readableEnded || s.destroyed), 'closed at the end')
		assert.deepEqual(
			other
				.texts()
				.filter((t) => /^(move|release|stop)/.test(t))
				.filter((t, i, all) => t !== all[i - 1]),
			['move up 32', 'release'],
		)
	} finally {
		await other.close()
		await r.panel.close()
	}
})

test('speed buttons change the speed the direction keys use, and show it', async () => {
	const r = await started()
	try {
		assert.equal(r.host.variables['speed'], 32)
		await r.host.presetKey('speed_up', 'down')
		await r.host.presetKey('speed_up', 'down')
		assert.equal(r.host.variables['speed'], 48)
		assert.match(r.host.presets.presets['speed_up'].style.text, /\$\(kelvarin:speed\)/)
		await r.host.presetKey('move_up', 'down', 'k1')
		await pause(2 * REFRESH)
		// Held: the next refresh goes at the new speed.
		await r.host.presetKey('speed_down', 'down')
		await pause(3 * REFRESH)
		await r.host.presetKey('move_up', 'up', 'k1')
		// A key with a speed of its own (a number, or a variable Companion has put in).
		await r.host.action('move', { direction: 'down', speed: '7' }, 'k2')
		await r.host.action('move_release', {}, 'k2')
		for (let i = 0; i < 10; i++) await r.host.presetKey('speed_down', 'down')
		assert.equal(r.host.variables['speed'], 0)
		assert.deepEqual(r.told(), ['move up 48', 'move up 40', 'release', 'move down 7', 'release'])
	} finally {
		await r.close()
	}
})

test('errors reach Companion as errors: bad options and the panel refusing', async () => {
	const r = await started()
	try {
		await assert.rejects(r.host.action('camera', { camera: '0' }), /camera must be a whole number/)
		await assert.rejects(r.host.action('goto', { pan: '400', tilt: '0', zoom: '' }), /pan/)
		r.panel.answer = (line, c) => (line === 'auto' ? 'error link down' : r.rules.answer(line, c))
		await assert.rejects(r.host.action('auto'), /"auto" answered: error link down/)
		r.panel.answer = (line, c) => (line.startsWith('move') ? 'error locked' : r.rules.answer(line, c))
		await assert.rejects(r.host.presetKey('move_up', 'down', 'k1'), /error locked/)
		await pause(3 * REFRESH)
		assert.deepEqual(r.told(), ['auto', 'move up 32'], 'a refused move was refreshed')
	} finally {
		await r.close()
	}
})

test('cameras, presets by name, protocol, rate and position', async () => {
	const r = await started()
	try {
		// One button a named preset, its label the name; made again when the names change.
		const named = r.host.presets.structure.find((s) => s.id === 'named')!.definitions
		assert.deepEqual(
			named.map((id) => r.host.presets.presets[id].style.text),
			['Front door', 'Dock'],
		)
		camerasAnswer = 'ok COM1.3:Gate:3=Front%20door,12=Dock,14=Loading%20bay'
		await r.host.action('preset', { verb: 'set', preset: '14', name: 'Loading bay' })
		const again = r.host.presets.structure.find((s) => s.id === 'named')!.definitions
		assert.deepEqual(
			again.map((id) => r.host.presets.presets[id].style.text),
			['Front door', 'Dock', 'Loading bay'],
		)
		await r.host.presetKey(again[2], 'down')
		// The camera selected is 3 already: only the preset goes.
		assert.deepEqual(r.told(), ['preset set 14 Loading bay', 'preset call 14'])

		assert.equal(await r.host.feedback('camera_is', { camera: 3 }), true)
		assert.equal(await r.host.feedback('camera_is', { camera: 4 }), false)
		assert.equal(await r.host.feedback('state_is', { state: 'READY' }), true)
		await r.host.presetKey('camera_2', 'down')
		await r.host.action('protocol', { protocol: 'Pelco-D' })
		await r.host.action('baud', { baud: 2400 })
		await r.host.action('goto', { pan: '90', tilt: '-10.5', zoom: '' })
		statusAnswer =
			'ok camera=1 protocol=Pelco-D port=COM1 link=up logged-in=yes moving=no camera-name= baud=2400 position=ok pan=90.00 tilt=-10.50 zoom=0 position-age-ms=40'
		await r.panel.until(() => r.host.variables['camera'] === 1, 'the next poll')
		assert.deepEqual(
			['baud', 'position', 'pan', 'tilt', 'zoom', 'position_age_ms'].map((v) => r.host.variables[v]),
			['2400', 'ok', '90.00', '-10.50', '0', '40'],
		)
		// Camera 1 has no previous, as on the panel: nothing is sent.
		await r.host.presetKey('camera_previous', 'down')
		await r.host.presetKey('camera_next', 'down')
		assert.deepEqual(r.told(), ['camera 2', 'protocol Pelco-D', 'baud 2400', 'goto 90 -10.5', 'camera 2'])
	} finally {
		statusAnswer = STATUS
		await r.close()
	}
})

test('at rest the log stays quiet; a bad host is a bad config, not a connection', async () => {
	const r = await started()
	try {
		const before = r.host.logs.length
		await pause(2000)
		const more = r.host.logs.slice(before)
		assert.ok(more.length <= 2, `at rest in 2 s: ${more.join(' | ')}`)
	} finally {
		await r.close()
	}
	const { Module } = await loadEntrypoint(ENTRY, 'import')
	const host = new ModuleHost(Module)
	await host.instance.init({ host: '127.0.0.1 -p 1', port: 4610 }, true, { token: TOKEN })
	assert.equal(host.status, 'bad_config')
	await host.instance.destroy()
})
