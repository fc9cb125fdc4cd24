// The ready-made buttons. A held key starts its hold on the press and lets go of its own hold on
// the release; only the STOP buttons stop whoever moves the camera.
import type {
	CompanionPresetDefinitions,
	CompanionPresetSection,
	CompanionButtonStyleProps,
} from '@companion-module/base'
import { ARROWS, DIRECTIONS, LENS } from './Commands.js'
import { kAmber, kBlack, kGreen, kRed, kWhite } from './feedbacks.js'
import type { Schema } from './main.js'
import type { NamedCamera } from './Names.js'

type Presets = CompanionPresetDefinitions<Schema>
type Action = { actionId: string; options: Record<string, string | number> }

const kPresetButtons = 12
const kCameraButtons = 8

function style(text: string, size: CompanionButtonStyleProps['size'] = '14'): CompanionButtonStyleProps {
	return { text, size, color: kWhite, bgcolor: kBlack }
}

export function presetDefinitions(label: string, cameras: NamedCamera[]): [CompanionPresetSection<Schema>[], Presets] {
	const presets: Presets = {}
	const variable = (name: string): string => `$(${label}:${name})`
	const button = (id: string, name: string, text: CompanionButtonStyleProps, down: Action[], up: Action[] = []) => {
		presets[id] = { type: 'simple', name, style: text, steps: [{ down, up }], feedbacks: [] }
		return id
	}
	const held = (id: string, name: string, text: CompanionButtonStyleProps, down: Action, release: string) => {
		button(id, name, text, [down], [{ actionId: release, options: {} }])
		presets[id]!.feedbacks = [{ feedbackId: 'moving', options: {}, style: { bgcolor: kRed, color: kWhite } }]
		return id
	}

	const directions = DIRECTIONS.map((d) =>
		held(
			`move_${d}`,
			`Move ${d}`,
			style(ARROWS[d], '44'),
			{ actionId: 'move', options: { direction: d, speed: '' } },
			'move_release',
		),
	)
	directions.push(
		button('stop', 'Stop (whoever moves the camera)', style('STOP', '18'), [
			{ actionId: 'stop', options: {} },
			{ actionId: 'lens_stop', options: {} },
		]),
	)
	const speed = [
		button('speed_down', 'Speed down', style(`SPEED -\\n${variable('speed')}`), [
			{ actionId: 'speed_step', options: { step: -8 } },
		]),
		button('speed_up', 'Speed up', style(`SPEED +\\n${variable('speed')}`), [
			{ actionId: 'speed_step', options: { step: 8 } },
		]),
	]
	const lens = LENS.map((l) =>
		held(
			`lens_${l.replace(' ', '_')}`,
			l,
			style(l.toUpperCase().replace(' ', '\\n')),
			{ actionId: 'lens', options: { lens: l } },
			'lens_release',
		),
	)
	const numbers = Array.from({ length: kPresetButtons }, (_, i) =>
		button(`preset_${i + 1}`, `Preset ${i + 1}`, style(`PRESET\\n${i + 1}`), [
			{ actionId: 'preset', options: { verb: 'call', preset: String(i + 1), name: '' } },
		]),
	)
	const saves = Array.from({ length: kPresetButtons }, (_, i) =>
		button(`save_${i + 1}`, `Save preset ${i + 1} (name it in the action)`, style(`SAVE\\n${i + 1}`), [
			{ actionId: 'preset', options: { verb: 'set', preset: String(i + 1), name: '' } },
		]),
	)
	const named = cameras.flatMap((c) =>
		c.presets.map((p) =>
			button(
				`named_${c.port}_${c.camera}_${p.number}`,
				`${c.name || `${c.port} camera ${c.camera}`}: ${p.name}`,
				style(p.name),
				[{ actionId: 'named_preset', options: { port: c.port, camera: c.camera, preset: p.number } }],
			),
		),
	)
	const cameraButtons = Array.from({ length: kCameraButtons }, (_, i) => {
		const id = button(`camera_${i + 1}`, `Camera ${i + 1}`, style(`CAM\\n${i + 1}`), [
			{ actionId: 'camera', options: { camera: String(i + 1) } },
		])
		presets[id]!.feedbacks = [
			{ feedbackId: 'camera_is', options: { camera: i + 1 }, style: { bgcolor: kGreen, color: kWhite } },
		]
		return id
	})
	cameraButtons.push(
		button('camera_previous', 'Camera previous', style('CAM -'), [{ actionId: 'camera_step', options: { step: -1 } }]),
		button('camera_next', 'Camera next', style('CAM +'), [{ actionId: 'camera_step', options: { step: 1 } }]),
	)
	const status = button(
		'status',
		'Status: why nothing moves',
		style(`${variable('state')}\\n${variable('camera_name')}`),
		[],
	)
	presets[status]!.feedbacks = [
		{ feedbackId: 'state_is', options: { state: 'NO PANEL' }, style: { bgcolor: kRed, color: kWhite } },
		{ feedbackId: 'state_is', options: { state: 'LOGIN' }, style: { bgcolor: kAmber, color: kWhite } },
		{ feedbackId: 'state_is', options: { state: 'LINE DOWN' }, style: { bgcolor: kAmber, color: kWhite } },
		{ feedbackId: 'state_is', options: { state: 'MOVING' }, style: { bgcolor: kGreen, color: kWhite } },
	]

	const sections: CompanionPresetSection<Schema>[] = [
		{ id: 'move', name: 'Pan and tilt (held)', definitions: directions },
		{ id: 'speed', name: 'Speed', definitions: speed },
		{ id: 'lens', name: 'Zoom and focus (held)', definitions: lens },
		{ id: 'presets', name: 'Presets', definitions: numbers },
		{ id: 'save', name: 'Save presets', definitions: saves },
		{ id: 'named', name: 'Named presets (from the panel)', definitions: named },
		{ id: 'cameras', name: 'Cameras', definitions: cameraButtons },
		{ id: 'status', name: 'Status', definitions: [status] },
	]
	return [sections, presets]
}
