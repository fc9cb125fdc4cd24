import assert from 'node:assert/strict'
import { test } from 'node:test'
import { cameraCommand, cameraStep, lensCommand, moveCommand, presetCommand } from '../src/Commands.js'
import { parseStatus } from '../src/Status.js'

test('command lines from button options', () => {
	const cases: Array<[() => string, string]> = [
		[() => moveCommand('up-left', 20), 'move up-left 20'],
		[() => moveCommand('down', ' 64 '), 'move down 64'],
		[() => moveCommand('right', ''), 'move right'],
		[() => moveCommand('left', undefined), 'move left'],
		[() => lensCommand('focus near'), 'focus near'],
		[() => presetCommand('call', 12), 'preset call 12'],
		[() => presetCommand('call', 'Front door'), 'preset call Front door'],
		[() => presetCommand('set', '3', ''), 'preset set 3'],
		[() => presetCommand('set', 3, 'Dock'), 'preset set 3 Dock'],
		[() => presetCommand('clear', 0), 'preset clear 0'],
		[() => cameraCommand('255'), 'camera 255'],
		[() => cameraStep(3, 1), 'camera 4'],
		[() => cameraStep(255, 1), 'camera 1'],
		[() => cameraStep(1, -1), 'camera 255'],
	]
	for (const [make, expected] of cases) assert.equal(make(), expected)
})

test('options that make no command, or would smuggle a second line, are refused', () => {
	const refused: Array<() => string> = [
		() => moveCommand('sideways', 1),
		() => moveCommand('up', 65),
		() => moveCommand('up', '-1'),
		() => moveCommand('up', '1.5'),
		() => lensCommand('zoom'),
		() => presetCommand('call', 256),
		() => presetCommand('clear', 'Dock'),
		() => presetCommand('call', 'Dock\nmove up'),
		() => presetCommand('set', 4, 'A\rB'),
		() => cameraCommand(0),
		() => cameraCommand('2 3'),
	]
	for (const make of refused) assert.throws(make, RangeError, make.toString())
})

test('status lines, with and without the camera name, and before the login', () => {
	assert.deepEqual(parseStatus('ok camera=1 protocol=Pelco-P port=COM1 link=up logged-in=yes moving=no camera-name=Gate%20%E9%97%A8'), {
		connected: true,
		loggedIn: true,
		linkUp: true,
		moving: false,
		camera: 1,
		cameraName: 'Gate 门',
		protocol: 'Pelco-P',
		port: 'COM1',
	})
	const older = parseStatus('ok camera=7 protocol=Pelco-D port=COM2 link=down logged-in=yes moving=yes')
	assert.equal(older.cameraName, '')
	assert.equal(older.camera, 7)
	assert.equal(older.linkUp, false)
	assert.equal(older.moving, true)
	const locked = parseStatus('error locked')
	assert.equal(locked.connected, true)
	assert.equal(locked.loggedIn, false)
	assert.equal(locked.camera, undefined)
	assert.equal(parseStatus('ok camera=1 protocol=B01 port=COM1 link=up logged-in=no moving=no camera-name=').loggedIn, false)
})
